/*
 * Turns trace text into parser input in two ways. ParseText goes through a scratch file and the
 * parser's local file path, while the memory sources stand in for a stream or a database and hand
 * out the same text line by line. Both sources take their lines from a MemoryLines and record how
 * they were opened and closed, so a test can check the parser's calls as well as its results.
 */
#pragma once
// Helpers shared by the trace parser tests: parsing a trace text, in-memory line sources, the
// fixture folder and the real traces.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "trace/reading/line_source.h"
#include "trace/trace_parser.h"

namespace trace_test {

inline std::string FixturePath(const std::string& name) {
    return std::string(KORVU_SOURCE_DIR) + "/tests/trace/fixtures/" + name;
}

inline std::string RealTraces() { return testing_support::RealTracesDir(); }

// The .trc files of the real traces folder, in name order.
inline std::vector<std::filesystem::path> RealTraceFiles() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(RealTraces()))
        if (entry.path().extension() == ".trc") files.push_back(entry.path());
    // directory_iterator gives the entries in no set order; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// Writes `text` into a scratch trace file and parses it as a local file.
inline std::unique_ptr<CTraceParser> ParseText(const std::string& text, bool aggregate = false) {
    testing_support::TempDir dir;
    std::string path = dir.file("t_ora_1.trc");
    testing_support::WriteFile(path, text);
    auto parser = std::make_unique<CTraceParser>(nullptr, aggregate);
    parser->Parse(path, 0);
    return parser;
}

// The pointers own nothing: they lead to the parser's statements, so the parser must outlive them
// and must not parse again while they are in use.
inline std::vector<const CTraceStatement*> Finished(const CTraceParser& parser) {
    std::vector<const CTraceStatement*> out;
    for (const CTraceStatement& s : parser.GetFinishedStatements()) out.push_back(&s);
    return out;
}

// Lines held in memory, each handed out with its line feed.
class MemoryLines {
public:
    explicit MemoryLines(const std::string& text) {
        size_t start = 0;
        while (start < text.size()) {
            size_t nl = text.find('\n', start);
            // A last line without a line feed is kept as it is: "a\nb" gives "a\n" and "b". An
            // empty text gives no lines.
            size_t end = nl == std::string::npos ? text.size() : nl + 1;
            lines_.push_back(text.substr(start, end - start));
            start = end;
        }
    }
    // Returns null after the last line, and again on each later call. The pointers stay valid as
    // long as this object does, because the lines do not change after construction.
    const char* Next() { return next_ < lines_.size() ? lines_[next_++].c_str() : nullptr; }
    size_t Delivered() const { return next_; }

private:
    std::vector<std::string> lines_;
    size_t next_ = 0;
};

// Opening does not rewind: a second OpenDataStream goes on after the last line delivered.
class MemoryStreamSource : public CStreamSource {
public:
    explicit MemoryStreamSource(const std::string& text) : lines_(text) {}
    void OpenDataStream(const std::string& fileName, int32_t offset) override {
        openedName = fileName;
        openedOffset = offset;
        ++opens;
    }
    const char* ReadLine() override { return lines_.Next(); }
    void CloseDataStream() override { ++closes; }

    std::string openedName;
    // Stays -1 until the source is opened, which tells an open at offset 0 from none.
    int32_t openedOffset = -1;
    int opens = 0;
    int closes = 0;
    // The number of lines taken so far, which shows where the reader stopped.
    size_t Delivered() const { return lines_.Delivered(); }

private:
    MemoryLines lines_;
};

// Opened with a marker string where the stream source gets an offset; the lines come out in the
// same way.
class MemoryDatabaseSource : public CDatabaseSource {
public:
    explicit MemoryDatabaseSource(const std::string& text) : lines_(text) {}
    void OpenDataStream(const std::string& fileName, const std::string& marker) override {
        openedName = fileName;
        openedMarker = marker;
        ++opens;
    }
    const char* ReadLine() override { return lines_.Next(); }
    void CloseDataStream() override { ++closes; }

    std::string openedName;
    std::string openedMarker;
    int opens = 0;
    int closes = 0;

private:
    MemoryLines lines_;
};

}  // namespace trace_test
