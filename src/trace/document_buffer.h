#pragma once
// Collects document text in memory and hands it to a text-mode file in large pieces, with the
// number and XML formatting the trace documents need and no printf per value.

#include <cstdint>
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
    void MaybeFlush() {
        if (pending_.size() >= kFlushSize) Flush();
    }
    static constexpr size_t kFlushSize = 64 * 1024;
    platform::TextFile& file_;
    std::string pending_;
};
