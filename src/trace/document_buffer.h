#pragma once
// Collects document text in memory and hands it to a file in large pieces, with the number and
// XML formatting the trace documents need and no printf per value.
//
// Two ways of writing line ends: with a text-mode file the buffer passes "\n" on and the file
// turns it into CR LF; with a binary file opened for CR LF output (LineEnds::CrLf) the buffer
// writes CR LF itself, in the one copy it makes anyway. The bytes on disk are the same.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files/textfile.h"

class DocumentBuffer {
public:
    enum class LineEnds { AsWritten, CrLf };

    explicit DocumentBuffer(platform::TextFile& file, LineEnds lineEnds = LineEnds::AsWritten);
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

    // Hand formatting of short pieces: Reserve gives room for at least n (at most kMaxReserve)
    // bytes, the caller writes them with the helpers below and hands the end to Commit. Text
    // written this way is not translated: its line ends must already suit the mode.
    static constexpr size_t kMaxReserve = 4096;
    char* Reserve(size_t n) {
        if (kSize - used_ < n) Flush();
        return buffer_.get() + used_;
    }
    void Commit(char* end) { used_ = static_cast<size_t>(end - buffer_.get()); }

    template <size_t N>
    static char* Literal(char* p, const char (&text)[N]) {
        std::memcpy(p, text, N - 1);
        return p + N - 1;
    }
    static char* Number(char* p, int64_t value);  // at most 20 bytes

private:
    static constexpr size_t kSize = 64 * 1024;
    // Room for n more bytes, flushing first when needed; false when n exceeds the buffer.
    bool Room(size_t n) {
        if (kSize - used_ >= n) return true;
        Flush();
        return n <= kSize;
    }
    void Put(const char* data, size_t n);  // as given
    void PutText(const char* data, size_t n);  // with line ends for the mode
    platform::TextFile& file_;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
    bool crlf_ = false;
};
