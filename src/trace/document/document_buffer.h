#pragma once
// Collects document text in memory and hands it to a file in large pieces, with the number and
// XML formatting the trace documents need and no printf per value.
//
// Two ways of writing line ends: with a text-mode file the buffer passes "\n" on and the file
// turns it into CR LF; with a binary file opened for CR LF output (LineEnds::CrLf) the buffer
// writes CR LF itself, in the one copy it makes anyway. The bytes on disk are the same.
//
// A buffer may also collect into a DocumentMemory instead of a file (a piece of a document
// formatted on another thread); that memory grows by blocks and is written out later with Raw.

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/textfile.h"

// Trace text as the documents take it. The documents declare UTF-8, and a trace holds what the
// database wrote: mostly ASCII, UTF-8 from a UTF-8 database, single bytes of a Windows-1252 (or
// Latin-1) one, now and then a control character. So every text goes through one repair: a valid
// UTF-8 sequence of an XML character passes unchanged; a byte that starts none is taken as
// Windows-1252 and written as that character's UTF-8 (its five unassigned bytes as U+FFFD);
// control characters other than tab, LF and CR, and DEL, become U+FFFD. Text that needs no repair
// is written byte for byte as before.
namespace xmltext {

enum Kind : uint8_t {
    kPass = 0,      // written as it is
    kEntity = 1,    // '&' '<' '>' '"' in an attribute
    kLineFeed = 2,  // '\n' in an attribute, which the buffer writes in its line-end mode
    kControl = 3,   // becomes U+FFFD
    kNonAscii = 4,  // starts a UTF-8 sequence or is a Windows-1252 byte
};

// What each byte is in an attribute text (markup) or in a CDATA section (not).
struct KindTable {
    Kind kind[256] = {};
    constexpr explicit KindTable(bool markup) {
        for (int b = 0; b < 0x20; ++b) kind[b] = kControl;
        kind[static_cast<unsigned char>('\t')] = kPass;
        kind[static_cast<unsigned char>('\r')] = kPass;
        kind[static_cast<unsigned char>('\n')] = markup ? kLineFeed : kPass;
        kind[0x7f] = kControl;
        for (int b = 0x80; b < 0x100; ++b) kind[b] = kNonAscii;
        if (markup) {
            for (char c : {'&', '<', '>', '"'}) kind[static_cast<unsigned char>(c)] = kEntity;
        }
    }
};
inline constexpr KindTable kAttribute{true};
inline constexpr KindTable kCData{false};

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// The length (2 to 4) of the valid UTF-8 sequence of an XML character that starts at p (p[0] >=
// 0x80), or 0 when none does: no overlong forms, surrogates, values above U+10FFFF, U+FFFE or U+FFFF.
size_t SequenceLength(const unsigned char* p, size_t n);
// The UTF-8 of the Windows-1252 character of a byte 0x80 to 0xFF; U+FFFD for the unassigned ones.
std::string_view Windows1252(unsigned char byte);
// The entity of a kEntity byte.
std::string_view Entity(unsigned char byte);

// Hands `out` the repaired (and, with kAttribute, escaped) form of `text` in pieces:
// out.Run(data, n) for bytes written as they are, out.Literal(text) for an entity or a repaired
// character, out.LineFeed() for an attribute's '\n'. Runs of text that needs nothing are not cut.
template <class Out>
void Repair(std::string_view text, const KindTable& table, Out& out) {
    const unsigned char* data = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t start = 0;
    size_t i = 0;
    while (i < n) {
        const Kind kind = table.kind[data[i]];
        if (kind == kPass) {
            ++i;
            continue;
        }
        size_t length = 0;
        if (kind == kNonAscii && (length = SequenceLength(data + i, n - i)) != 0) {
            i += length;
            continue;
        }
        out.Run(text.data() + start, i - start);
        switch (kind) {
            case kEntity: out.Literal(Entity(data[i])); break;
            case kLineFeed: out.LineFeed(); break;
            case kControl: out.Literal(kReplacementCharacter); break;
            default: out.Literal(Windows1252(data[i])); break;
        }
        start = ++i;
    }
    out.Run(text.data() + start, n - start);
}

}  // namespace xmltext

// Fixed-size blocks for DocumentMemory, shared by the memories of one writer and safe to use from
// several threads. A block given back is handed out again; all blocks are freed with the pool, so
// the pool holds as many blocks as were in use at the busiest moment.
class DocumentBlockPool {
public:
    static constexpr size_t kBlockSize = 128 * 1024;

    DocumentBlockPool() = default;
    DocumentBlockPool(const DocumentBlockPool&) = delete;
    DocumentBlockPool& operator=(const DocumentBlockPool&) = delete;

    char* Take();
    void Give(char* block);

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<char*> free_;
};

// Bytes a DocumentBuffer collected in memory, in blocks of a pool.
class DocumentMemory {
public:
    explicit DocumentMemory(DocumentBlockPool& pool) : pool_(&pool) {}
    ~DocumentMemory() { Clear(); }
    DocumentMemory(DocumentMemory&& other) noexcept : pool_(other.pool_), blocks_(std::move(other.blocks_)) {
        other.blocks_.clear();
    }
    DocumentMemory& operator=(DocumentMemory&&) = delete;
    DocumentMemory(const DocumentMemory&) = delete;
    DocumentMemory& operator=(const DocumentMemory&) = delete;

    // The bytes collected, in order, as pieces.
    size_t PieceCount() const { return blocks_.size(); }
    std::string_view Piece(size_t i) const { return std::string_view(blocks_[i].data, blocks_[i].size); }
    size_t Size() const;
    // Gives the blocks back to the pool.
    void Clear();

private:
    friend class DocumentBuffer;
    struct Block {
        char* data;
        size_t size;
    };
    DocumentBlockPool* pool_;
    std::vector<Block> blocks_;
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
    // An attribute text with '&' '<' '>' '"' replaced by their entities, repaired as xmltext says.
    DocumentBuffer& Escaped(std::string_view text);
    // The body of a CDATA section, repaired as xmltext says: each "]]>" is written as
    // "]]]]><![CDATA[>" so the section cannot end early.
    DocumentBuffer& CData(std::string_view text);
    // To the file: writes what is buffered. To memory: records how much of its last block is used.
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
    // Makes room for n (at most kMaxReserve) more bytes: flushes to the file, or starts a new
    // block of the memory.
    void MakeRoom(size_t n);
    void Put(const char* data, size_t n);  // as given
    void PutText(const char* data, size_t n);  // with line ends for the mode
    void PutCData(const char* data, size_t n);  // a piece of a CDATA body that needs no repair
    struct EscapedOut;
    struct CDataOut;
    platform::TextFile* file_ = nullptr;
    DocumentMemory* memory_ = nullptr;
    std::unique_ptr<char[]> own_;  // the file buffer
    char* data_ = nullptr;
    size_t capacity_ = 0;
    size_t used_ = 0;
    bool crlf_ = false;
};
