#pragma once
// Opening a document for writing, the same way for every writer: a replacing file (the old
// document stays until the new one is complete and committed) under the document's path, never
// over the trace the parse read.

#include "platform/files/textfile.h"
#include "trace/document/documents.h"

// Opens `file` in binary mode to replace DocumentPath(input.workingDir, input.traceName). False
// when that path names input.traceBeingRead (the same file, by device and inode) or when the
// replacing file cannot be made; the caller raises its create-failure message.
bool OpenDocumentFile(platform::TextFile& file, const DocumentInput& input);

// A document being written into its replacing file, not yet in its place: Commit puts it there,
// and one destroyed uncommitted leaves nothing behind (the old document stays as it was). Open and
// Commit raise the writer's create failure: exceptions::ExceptionBase of module "TraceParser" and
// class "CTraceParser::CreateXML" with the method and message given (texts that outlive it).
class StagedDocument {
public:
    StagedDocument(const char* method, const char* message) : method_(method), message_(message) {}

    // Opens the file as OpenDocumentFile does; throws the create failure when it cannot.
    void Open(const DocumentInput& input);
    platform::TextFile& File() { return file_; }
    // Puts the document in place, once whatever wrote to File() flushed; throws the create
    // failure when a write or the commit failed (a document cut short, as by a full disk, is one
    // that could not be made).
    void Commit();

private:
    [[noreturn]] void Fail() const;

    platform::TextFile file_;
    const char* method_;
    const char* message_;
};
