#pragma once
// Where a report's trace comes from: something that has the parser read it, and the names the
// report's header lists. The tool's shared input layer (standard input, compressed traces) can
// come in as a StreamInput over its stream source.

#include <string>
#include <vector>

#include "trace/reading/line_source.h"
#include "trace/reading/read_progress.h"
#include "trace/trace_parser.h"

namespace report {

class ReportInput {
public:
    virtual ~ReportInput() = default;
    // Has `parser` read the whole input. Failures: ExceptionBase.
    virtual void ParseInto(CTraceParser& parser) = 0;
    virtual const std::vector<std::string>& Names() const = 0;
};

// Local trace files in the order given. One file is parsed as a local file (its lines read and
// scanned ahead on other threads); several are read as one stream, so a cursor opened in one part
// goes on in the next.
class LocalTraceFiles : public ReportInput {
public:
    // `paths` as the file system takes them; `names` as the header lists them (one per path).
    LocalTraceFiles(std::vector<std::string> paths, std::vector<std::string> names);
    void ParseInto(CTraceParser& parser) override;
    const std::vector<std::string>& Names() const override { return names_; }
    // Told how far the reading of one file (parsed as a local file) has come; null: nobody.
    // Not owned; it must outlive ParseInto.
    void SetReadProgress(ReadProgress* progress) { progress_ = progress; }

private:
    std::vector<std::string> paths_;
    std::vector<std::string> names_;
    ReadProgress* progress_ = nullptr;
};

// Any stream source, opened and closed by the parse.
class StreamInput : public ReportInput {
public:
    // The source must outlive the input.
    StreamInput(CStreamSource& source, std::vector<std::string> names);
    void ParseInto(CTraceParser& parser) override;
    const std::vector<std::string>& Names() const override { return names_; }

private:
    CStreamSource& source_;
    std::vector<std::string> names_;
};

}  // namespace report
