/*
 * Resolves a document's path, opens its replacing file there, and turns a refused open or commit
 * into one exception.
 */
#include "trace/document/document_file.h"

#include <string>

#include "exceptions/exceptions.h"
#include "platform/files/directory.h"
#include "trace/document/document_name.h"

bool OpenDocumentFile(platform::TextFile& file, const DocumentInput& input) {
    const std::string path = DocumentPath(input.workingDir, input.traceName);
    // Checked before opening, since a commit onto this path would replace the very trace being
    // read; with no local trace there is nothing to compare.
    if (!input.traceBeingRead.empty() && platform::IsSameFile(input.traceBeingRead, path)) return false;
    // A document is made again from its trace, so its commit skips the file system's write-out.
    return file.OpenReplacing(path, true, platform::ReplacingFile::Safety::Regenerable);
}

void StagedDocument::Open(const DocumentInput& input) {
    if (!OpenDocumentFile(file_, input)) Fail();
}

void StagedDocument::Commit() {
    if (!file_.Commit()) Fail();
}

void StagedDocument::Fail() const {
    throw exceptions::ExceptionBase("TraceParser", "CTraceParser::CreateXML", method_, message_);
}
