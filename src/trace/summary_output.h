#pragma once
// Buffered output of the summary documents: texts, decimal integers and two-decimal fixed-point
// numbers appended to a buffer that goes to the file in large pieces. The numbers are formatted
// without printf, with the same digits as "%I64d"/"%d" and "%.2f".

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/textfile.h"

// Appends v in decimal.
void AppendDecimal(std::string& out, int64_t v);
// Appends v as "%.2f" formats it: the exact binary value rounded to two decimals, halfway cases
// to even.
void AppendFixed2(std::string& out, double v);

class DocumentBuffer {
public:
    explicit DocumentBuffer(platform::TextFile& file) : file_(file) { buf_.reserve(kFlushSize + 4096); }
    ~DocumentBuffer() { Flush(); }
    DocumentBuffer(const DocumentBuffer&) = delete;
    DocumentBuffer& operator=(const DocumentBuffer&) = delete;

    DocumentBuffer& operator<<(std::string_view text) {
        buf_.append(text.data(), text.size());
        if (buf_.size() >= kFlushSize) Flush();
        return *this;
    }
    DocumentBuffer& Int(int64_t v) {
        AppendDecimal(buf_, v);
        return *this;
    }
    DocumentBuffer& Fixed2(double v) {
        AppendFixed2(buf_, v);
        return *this;
    }
    // Escaped attribute text: & < > and " as entities.
    DocumentBuffer& Escaped(std::string_view text);
    void Flush() {
        if (!buf_.empty()) file_.Write(buf_);
        buf_.clear();
    }

private:
    static constexpr size_t kFlushSize = 256 * 1024;
    platform::TextFile& file_;
    std::string buf_;
};
