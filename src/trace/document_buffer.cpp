#include "trace/document_buffer.h"

#include <charconv>
#include <cstdio>

DocumentBuffer::DocumentBuffer(platform::TextFile& file) : file_(file) { pending_.reserve(kFlushSize + 4096); }

DocumentBuffer::~DocumentBuffer() { Flush(); }

void DocumentBuffer::Flush() {
    if (!pending_.empty()) {
        file_.Write(pending_);
        pending_.clear();
    }
}

DocumentBuffer& DocumentBuffer::Text(std::string_view text) {
    pending_.append(text);
    MaybeFlush();
    return *this;
}

DocumentBuffer& DocumentBuffer::Int(int64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    pending_.append(digits, static_cast<size_t>(result.ptr - digits));
    return *this;
}

DocumentBuffer& DocumentBuffer::Fixed2(double value) {
    char digits[512];
    int n = std::snprintf(digits, sizeof digits, "%.2f", value);
    if (n > 0) pending_.append(digits, static_cast<size_t>(n) < sizeof digits ? static_cast<size_t>(n) : sizeof digits - 1);
    return *this;
}

DocumentBuffer& DocumentBuffer::Escaped(std::string_view text) {
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* entity;
        switch (text[i]) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = "&quot;"; break;
            default: continue;
        }
        pending_.append(text.data() + start, i - start);
        pending_.append(entity);
        start = i + 1;
    }
    pending_.append(text.data() + start, text.size() - start);
    MaybeFlush();
    return *this;
}

DocumentBuffer& DocumentBuffer::CData(std::string_view text) {
    size_t start = 0;
    for (;;) {
        size_t end = text.find("]]>", start);
        if (end == std::string_view::npos) break;
        pending_.append(text.data() + start, end - start);
        pending_.append("]]]]><![CDATA[>");
        start = end + 3;
    }
    pending_.append(text.data() + start, text.size() - start);
    MaybeFlush();
    return *this;
}
