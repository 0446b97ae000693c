#pragma once
// A stream source over a trace held in memory, so the benchmarks time the parser without disk
// reads. Lines are handed out whole (no line-length limit), NUL-terminated.

#include <string>
#include <string_view>

#include "trace/reading/line_source.h"

namespace bench {

class MemorySource : public CStreamSource {
public:
    explicit MemorySource(std::string_view text) : text_(text) {}

    void OpenDataStream(const std::string&, int32_t offset) override {
        pos_ = offset > 0 ? static_cast<size_t>(offset) : 0;
    }
    const char* ReadLine() override {
        if (pos_ >= text_.size()) return nullptr;
        size_t end = text_.find('\n', pos_);
        end = end == std::string_view::npos ? text_.size() : end + 1;
        line_.assign(text_.data() + pos_, end - pos_);
        pos_ = end;
        return line_.c_str();
    }
    void CloseDataStream() override {}

private:
    std::string_view text_;
    size_t pos_ = 0;
    std::string line_;
};

}  // namespace bench
