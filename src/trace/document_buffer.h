#pragma once
// Collects document text in memory and hands it to a file in large pieces, with the number and
// XML formatting the trace documents need and no printf per value.
//
// Two ways of writing line ends: with a text-mode file the buffer passes "\n" on and the file
// turns it into CR LF; with a binary file opened for CR LF output (LineEnds::CrLf) the buffer
// writes CR LF itself, in the one copy it makes anyway. The bytes on disk are the same.
//
// A buffer may also collect into a DocumentMemory instead of a file (a piece of a document
// formatted on another thread); that memory grows as needed and is written out later with Raw.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files/textfile.h"

// Bytes a DocumentBuffer collected in memory. The storage is kept when cleared, so one memory
// serves many pieces without new allocations.
class DocumentMemory {
public:
    std::string_view View() const { return std::string_view(data_.get(), size_); }
    size_t Capacity() const { return capacity_; }
    void Clear() { size_ = 0; }
    // Makes the storage hold at least `capacity` bytes (keeping what it holds).
    void Reserve(size_t capacity);
    void Release() {
        data_.reset();
        capacity_ = size_ = 0;
    }

private:
    friend class DocumentBuffer;
    std::unique_ptr<char[]> data_;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

class DocumentBuffer {
public:
    enum class LineEnds { AsWritten, CrLf };

    explicit DocumentBuffer(platform::TextFile& file, LineEnds lineEnds = LineEnds::AsWritten);
    // Appends to `memory` (after what it holds) until the buffer is destroyed or flushed.
    explicit DocumentBuffer(DocumentMemory& memory, LineEnds lineEnds = LineEnds::AsWritten);
    ~DocumentBuffer();  // flushes what is left
    DocumentBuffer(const DocumentBuffer&) = delete;
    DocumentBuffer& operator=(const DocumentBuffer&) = delete;

    LineEnds GetLineEnds() const { return crlf_ ? LineEnds::CrLf : LineEnds::AsWritten; }

    DocumentBuffer& Text(std::string_view text);
    // Bytes as given, line ends not translated (text another buffer of the same mode formatted).
    DocumentBuffer& Raw(std::string_view bytes);
    DocumentBuffer& Int(int64_t value);  // signed decimal
    DocumentBuffer& Fixed2(double value);  // as "%.2f"
    // An attribute text with '&' '<' '>' '"' replaced by their entities.
    DocumentBuffer& Escaped(std::string_view text);
    // The body of a CDATA section: each "]]>" is written as "]]]]><![CDATA[>" so the section
    // cannot end early.
    DocumentBuffer& CData(std::string_view text);
    // To the file: writes what is buffered. To memory: makes the memory's size current.
    void Flush();

    // Hand formatting of short pieces: Reserve gives room for at least n (at most kMaxReserve)
    // bytes, the caller writes them with the helpers below and hands the end to Commit. Text
    // written this way is not translated: its line ends must already suit the mode.
    static constexpr size_t kMaxReserve = 4096;
    char* Reserve(size_t n) {
        if (capacity_ - used_ < n) MakeRoom(n);
        return data_ + used_;
    }
    void Commit(char* end) { used_ = static_cast<size_t>(end - data_); }

    template <size_t N>
    static char* Literal(char* p, const char (&text)[N]) {
        std::memcpy(p, text, N - 1);
        return p + N - 1;
    }
    static char* Copy(char* p, std::string_view text) {
        std::memcpy(p, text.data(), text.size());
        return p + text.size();
    }
    static char* Number(char* p, int64_t value);  // at most 20 bytes
    // "%.2f" of value: at most 24 bytes for values below 2^40 and non-negative, otherwise up to
    // kMaxFixed2 bytes.
    static constexpr size_t kMaxFixed2 = 400;
    static char* Fixed2(char* p, double value);

private:
    static constexpr size_t kFileBufferSize = 64 * 1024;
    // Makes room for n more bytes: flushes to the file, or grows the memory.
    void MakeRoom(size_t n);
    void Put(const char* data, size_t n);  // as given
    void PutText(const char* data, size_t n);  // with line ends for the mode
    platform::TextFile* file_ = nullptr;
    DocumentMemory* memory_ = nullptr;
    std::unique_ptr<char[]> own_;  // the file buffer
    char* data_ = nullptr;
    size_t capacity_ = 0;
    size_t used_ = 0;
    bool crlf_ = false;
};
