#include "trace/document_buffer.h"

#include <charconv>
#include <cstdio>
#include <cstring>

DocumentBuffer::DocumentBuffer(platform::TextFile& file) : file_(file), buffer_(new char[kSize]) {}

DocumentBuffer::~DocumentBuffer() { Flush(); }

void DocumentBuffer::Flush() {
    if (used_ != 0) {
        file_.Write(std::string_view(buffer_.get(), used_));
        used_ = 0;
    }
}

void DocumentBuffer::Put(const char* data, size_t n) {
    if (n == 0) return;
    if (Room(n)) {
        std::memcpy(buffer_.get() + used_, data, n);
        used_ += n;
    } else {
        file_.Write(std::string_view(data, n));  // larger than the whole buffer: straight through
    }
}

DocumentBuffer& DocumentBuffer::Text(std::string_view text) {
    Put(text.data(), text.size());
    return *this;
}

DocumentBuffer& DocumentBuffer::Int(int64_t value) {
    Room(24);
    auto result = std::to_chars(buffer_.get() + used_, buffer_.get() + kSize, value);
    used_ = static_cast<size_t>(result.ptr - buffer_.get());
    return *this;
}

DocumentBuffer& DocumentBuffer::Fixed2(double value) {
    char digits[512];
    int n = std::snprintf(digits, sizeof digits, "%.2f", value);
    if (n > 0) Put(digits, static_cast<size_t>(n) < sizeof digits ? static_cast<size_t>(n) : sizeof digits - 1);
    return *this;
}

DocumentBuffer& DocumentBuffer::Escaped(std::string_view text) {
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* entity;
        size_t length;
        switch (text[i]) {
            case '&': entity = "&amp;"; length = 5; break;
            case '<': entity = "&lt;"; length = 4; break;
            case '>': entity = "&gt;"; length = 4; break;
            case '"': entity = "&quot;"; length = 6; break;
            default: continue;
        }
        Put(text.data() + start, i - start);
        Put(entity, length);
        start = i + 1;
    }
    Put(text.data() + start, text.size() - start);
    return *this;
}

DocumentBuffer& DocumentBuffer::CData(std::string_view text) {
    static constexpr std::string_view kSplitEnd = "]]]]><![CDATA[>";
    size_t start = 0;
    for (;;) {
        size_t end = text.find("]]>", start);
        if (end == std::string_view::npos) break;
        Put(text.data() + start, end - start);
        Put(kSplitEnd.data(), kSplitEnd.size());
        start = end + 3;
    }
    Put(text.data() + start, text.size() - start);
    return *this;
}
