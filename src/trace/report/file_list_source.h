#pragma once
// Several local trace files read as one stream, one after the other in the order given (the
// parts of a segmented trace, the files of a shared-server session). Text mode: CR LF arrives as
// LF. Lines longer than the parser's line buffer arrive in pieces, as from a local file.

#include <string>
#include <vector>

#include "platform/files/textfile.h"
#include "trace/reading/line_source.h"
#include "trace/trace_parser.h"

namespace report {

class FileListSource : public CStreamSource {
public:
    explicit FileListSource(std::vector<std::string> paths);

    // Opens the first file; `fileName` and `offset` are not used (the list is the source).
    // Throws ExceptionBase when a file cannot be opened.
    void OpenDataStream(const std::string& fileName, int32_t offset) override;
    const char* ReadLine() override;
    void CloseDataStream() override;

private:
    bool OpenNext();

    std::vector<std::string> paths_;
    size_t next_ = 0;
    platform::TextFile file_;
    char line_[CTraceParser::kLineBufferSize] = {};
};

}  // namespace report
