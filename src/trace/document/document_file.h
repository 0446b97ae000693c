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
