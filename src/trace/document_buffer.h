#pragma once
// Collects document text in memory and hands it to a text-mode file in large pieces, with the
// number and XML formatting the trace documents need and no printf per value.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files/textfile.h"

class DocumentBuffer {
public:
    explicit DocumentBuffer(platform::TextFile& file);
    ~DocumentBuffer();  // flushes what is left
    DocumentBuffer(const DocumentBuffer&) = delete;
    DocumentBuffer& operator=(const DocumentBuffer&) = delete;

    DocumentBuffer& Text(std::string_view text);
    DocumentBuffer& Int(int64_t value);  // signed decimal
    DocumentBuffer& Fixed2(double value);  // as "%.2f"
    // An attribute text with '&' '<' '>' '"' replaced by their entities.
    DocumentBuffer& Escaped(std::string_view text);
    // The body of a CDATA section: each "]]>" is written as "]]]]><![CDATA[>" so the section
    // cannot end early.
    DocumentBuffer& CData(std::string_view text);
    void Flush();

private:
    static constexpr size_t kSize = 64 * 1024;
    // Room for n more bytes, flushing first when needed; false when n exceeds the buffer.
    bool Room(size_t n) {
        if (kSize - used_ >= n) return true;
        Flush();
        return n <= kSize;
    }
    void Put(const char* data, size_t n);
    platform::TextFile& file_;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
};
