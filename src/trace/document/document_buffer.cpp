/*
 * Builds document text in memory and passes it on, either to a file through one buffer or into a
 * chain of pooled blocks. Numbers are formatted straight into reserved room, while texts are
 * copied by Put, PutText and PutCData, which cut them at block ends, expand line feeds and split
 * CDATA end marks. Texts from the trace first pass through xmltext::Repair, which hands its pieces
 * to EscapedOut or CDataOut. Flush writes the bytes out or records the last block's size, so a
 * DocumentMemory is complete only after its buffer was flushed or destroyed. The pool has a lock;
 * a buffer has none.
 */
#include "trace/document/document_buffer.h"

#include <algorithm>

#include "trace/document/fixed_point.h"

// Hands out the block given back last, or a new one if none is free. blocks_ owns every block for
// the life of the pool, and free_ only points into it.
char* DocumentBlockPool::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
        char* block = free_.back();
        free_.pop_back();
        return block;
    }
    // At most all blocks are free at once, so this capacity is enough for every later push_back in
    // Give.
    free_.reserve(blocks_.size() + 1);  // so Give cannot fail
    blocks_.emplace_back(new char[kBlockSize]);
    return blocks_.back().get();
}

// The block must come from this pool and be given back once; twice would hand the same memory to
// two takers.
void DocumentBlockPool::Give(char* block) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(block);
}

size_t DocumentMemory::Size() const {
    size_t size = 0;
    for (const Block& b : blocks_) size += b.size;
    return size;
}

// No buffer may still be writing to this memory, because its current block can be taken by another
// one right after this.
void DocumentMemory::Clear() {
    for (const Block& b : blocks_) pool_->Give(b.data);
    blocks_.clear();
}

DocumentBuffer::DocumentBuffer(platform::TextFile& file, LineEnds lineEnds)
    : file_(&file),
      own_(new char[kFileBufferSize]),
      data_(own_.get()),
      capacity_(kFileBufferSize),
      crlf_(lineEnds == LineEnds::CrLf) {}

// Goes on in the last block, right behind the bytes recorded there. An empty memory gets its first
// block on the first write.
DocumentBuffer::DocumentBuffer(DocumentMemory& memory, LineEnds lineEnds)
    : memory_(&memory), crlf_(lineEnds == LineEnds::CrLf) {
    if (!memory.blocks_.empty()) {
        data_ = memory.blocks_.back().data;
        capacity_ = DocumentBlockPool::kBlockSize;
        used_ = memory.blocks_.back().size;
    }
}

DocumentBuffer::~DocumentBuffer() { Flush(); }

void DocumentBuffer::Flush() {
    if (memory_ != nullptr) {
        // used_ is kept, so writing can continue in the same block after a flush; in a file buffer
        // it starts again at zero.
        if (!memory_->blocks_.empty()) memory_->blocks_.back().size = used_;
        return;
    }
    if (used_ != 0) {
        file_->Write(std::string_view(data_, used_));
        used_ = 0;
    }
}

// The size asked for is ignored: the gain is an emptied file buffer or one fresh block, so a
// single reservation must not exceed that capacity. Flush has to run first, while the full block
// is still the last one and its size can be recorded.
void DocumentBuffer::MakeRoom(size_t) {
    Flush();
    if (memory_ == nullptr) return;
    // Makes room for the entry before taking a block, so push_back cannot throw and lose the
    // block.
    memory_->blocks_.reserve(memory_->blocks_.size() + 1);
    char* block = memory_->pool_->Take();
    memory_->blocks_.push_back({block, 0});
    data_ = block;
    capacity_ = DocumentBlockPool::kBlockSize;
    used_ = 0;
}

void DocumentBuffer::Put(const char* data, size_t n) {
    if (capacity_ - used_ >= n) {
        // An empty view may have a null pointer, which memcpy must not get even for zero bytes.
        if (n != 0) std::memcpy(data_ + used_, data, n);
        used_ += n;
        return;
    }
    if (memory_ == nullptr && n >= kFileBufferSize / 2) {
        // Large pieces (such as the blocks formatted elsewhere) go to the file without a copy.
        Flush();
        file_->Write(std::string_view(data, n));
        return;
    }
    // Fills what is left and carries on in the next room: with 10 bytes free, a piece of 25 is cut
    // into 10 and 15. A block can therefore end inside a character or tag, and only the blocks in
    // sequence make up the text.
    while (n > 0) {
        if (capacity_ == used_) MakeRoom(1);
        const size_t chunk = std::min(n, capacity_ - used_);
        std::memcpy(data_ + used_, data, chunk);
        used_ += chunk;
        data += chunk;
        n -= chunk;
    }
}

void DocumentBuffer::PutText(const char* data, size_t n) {
    if (!crlf_) {
        Put(data, n);
        return;
    }
    // Each LF becomes CR LF and the runs between them are copied whole: "a", LF, "b" is put as
    // "a", CR LF, "b".
    while (n > 0) {
        const void* lf = std::memchr(data, '\n', n);
        size_t run = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) : n;
        Put(data, run);
        if (lf == nullptr) return;
        Put("\r\n", 2);
        data += run + 1;
        n -= run + 1;
    }
}

namespace {

// "00" "01" ... "99": two digits per division.
struct DigitPairs {
    char text[200] = {};
    constexpr DigitPairs() {
        for (int i = 0; i < 100; ++i) {
            // The pair for a value v starts at 2 * v, so 42 is found at 84.
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr DigitPairs kPairs;

// Entry t is the smallest number with t + 1 digits; 20 entries cover the longest 64-bit value.
constexpr uint64_t kPowersOf10[20] = {1ull,
                                      10ull,
                                      100ull,
                                      1000ull,
                                      10000ull,
                                      100000ull,
                                      1000000ull,
                                      10000000ull,
                                      100000000ull,
                                      1000000000ull,
                                      10000000000ull,
                                      100000000000ull,
                                      1000000000000ull,
                                      10000000000000ull,
                                      100000000000000ull,
                                      1000000000000000ull,
                                      10000000000000000ull,
                                      100000000000000000ull,
                                      1000000000000000000ull,
                                      10000000000000000000ull};

// Decimal digits of u > 0: log10 from the bit width (1233 / 4096 ~ log10(2)), corrected by one
// comparison.
inline int DigitCount(uint64_t u) {
    // The builtin is undefined for zero, hence u > 0. Both 999 and 1000 have 10 bits, which gives
    // t = 3; the comparison then leaves 3 digits for 999 and 4 for 1000. With 64 bits t is 19, the
    // last table entry.
    const int bits = 64 - __builtin_clzll(u);
    const int t = (bits * 1233) >> 12;
    return t + 1 - (u < kPowersOf10[t] ? 1 : 0);
}

}  // namespace

// Fills the digits from the end backwards, which needs their count first. For 12345 the end is p +
// 5: 45 and 23 are stored as pairs and the remaining 1 goes in front. It needs room for up to 20
// characters and adds no closing zero.
char* DocumentBuffer::Number(char* p, int64_t value) {
    uint64_t u = static_cast<uint64_t>(value);
    if (value < 0) {
        *p++ = '-';
        // Negated as unsigned, because the smallest int64_t has no positive counterpart and
        // negating it as signed would overflow.
        u = 0 - u;
    }
    if (u < 10) {
        *p = static_cast<char>('0' + u);
        return p + 1;
    }
    char* end = p + DigitCount(u);
    char* q = end;
    while (u >= 100) {
        const size_t pair = static_cast<size_t>(u % 100) * 2;
        u /= 100;
        q -= 2;
        std::memcpy(q, kPairs.text + pair, 2);
    }
    if (u >= 10) {
        std::memcpy(q - 2, kPairs.text + u * 2, 2);
    } else {
        q[-1] = static_cast<char>('0' + u);
    }
    return end;
}

char* DocumentBuffer::Fixed2(char* p, double value) {
    Fixed2Buffer digits;
    return Copy(p, FormatFixed2(value, digits));
}

DocumentBuffer& DocumentBuffer::Text(std::string_view text) {
    PutText(text.data(), text.size());
    return *this;
}

// Leaves line feeds as they are, unlike Text, so it suits bytes whose line ends are already final.
DocumentBuffer& DocumentBuffer::Raw(std::string_view bytes) {
    Put(bytes.data(), bytes.size());
    return *this;
}

DocumentBuffer& DocumentBuffer::Int(int64_t value) {
    char* p = Reserve(24);
    Commit(Number(p, value));
    return *this;
}

DocumentBuffer& DocumentBuffer::Fixed2(double value) {
    char* p = Reserve(kMaxFixed2);
    Commit(Fixed2(p, value));
    return *this;
}

namespace xmltext {

// Gives the length of the valid multibyte UTF-8 character at p, or 0 if there is none that XML
// allows. ASCII also gives 0, so it has to be handled before the call, and n must be at least 1.
// ED A0 80 gives 0, because A0 lies above the limit 9F set for ED.
size_t SequenceLength(const unsigned char* p, size_t n) {
    const unsigned char b = p[0];
    // The second byte's range by the first: it rules out overlong forms, surrogates and values
    // above U+10FFFF; the bytes after it are 0x80 to 0xBF.
    unsigned char low = 0x80, high = 0xBF;
    size_t length;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length is compared first, so p[1] and the bytes after it are read only if they are
    // there.
    if (n < length || p[1] < low || p[1] > high) return 0;
    for (size_t k = 2; k < length; ++k) {
        if (p[k] < 0x80 || p[k] > 0xBF) return 0;
    }
    // U+FFFE and U+FFFF are no XML characters.
    if (b == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) return 0;
    return length;
}

namespace {

// The characters of Windows-1252 0x80 to 0x9F (0 for the unassigned); 0xA0 to 0xFF are U+00A0 to
// U+00FF, as in Latin-1.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E,
    0x0178};

// The UTF-8 of each byte 0x80 to 0xFF taken as Windows-1252, at most three bytes each.
struct Windows1252Table {
    char text[128][3] = {};
    uint8_t size[128] = {};
    constexpr Windows1252Table() {
        for (int b = 0x80; b < 0x100; ++b) {
            const uint32_t c = b < 0xA0 ? kWindows1252High[b - 0x80] : static_cast<uint32_t>(b);
            // An unassigned byte becomes the replacement character U+FFFD, so each byte has some
            // valid text.
            const uint32_t u = c == 0 ? 0xFFFD : c;
            char* t = text[b - 0x80];
            // Two UTF-8 bytes reach up to U+07FF: 0xE9 becomes C3 A9, while U+FFFD needs three.
            if (u < 0x800) {
                t[0] = static_cast<char>(0xC0 | (u >> 6));
                t[1] = static_cast<char>(0x80 | (u & 0x3F));
                size[b - 0x80] = 2;
            } else {
                t[0] = static_cast<char>(0xE0 | (u >> 12));
                t[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                t[2] = static_cast<char>(0x80 | (u & 0x3F));
                size[b - 0x80] = 3;
            }
        }
    }
};
constexpr Windows1252Table kWindows1252;

}  // namespace

std::string_view Windows1252(unsigned char byte) {
    // Defined for bytes from 0x80 on; a smaller one would index outside the table.
    const size_t i = static_cast<size_t>(byte - 0x80);
    return std::string_view(kWindows1252.text[i], kWindows1252.size[i]);
}

std::string_view Entity(unsigned char byte) {
    switch (byte) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        // Stands for the quote, so callers may pass only the four characters that have an entity
        // here.
        default: return "&quot;";
    }
}

}  // namespace xmltext

// Receives the pieces of an attribute text. Run copies without looking for line feeds, so these
// must arrive through LineFeed to get the buffer's line ends.
struct DocumentBuffer::EscapedOut {
    DocumentBuffer& buffer;
    void Run(const char* data, size_t n) { buffer.Put(data, n); }
    void Literal(std::string_view text) { buffer.Put(text.data(), text.size()); }
    void LineFeed() { buffer.PutText("\n", 1); }
};

struct DocumentBuffer::CDataOut {
    DocumentBuffer& buffer;
    // Line feeds stay inside the runs here, and PutCData takes care of them as well as of the end
    // marks.
    void Run(const char* data, size_t n) { buffer.PutCData(data, n); }
    void Literal(std::string_view text) { buffer.Put(text.data(), text.size()); }
    void LineFeed() {}  // not a kind of the CDATA table
};

DocumentBuffer& DocumentBuffer::Escaped(std::string_view text) {
    EscapedOut out{*this};
    xmltext::Repair(text, xmltext::kAttribute, out);
    return *this;
}

DocumentBuffer& DocumentBuffer::CData(std::string_view text) {
    CDataOut out{*this};
    xmltext::Repair(text, xmltext::kCData, out);
    return *this;
}

// Splits each end mark over two sections: in "a]]>b" the first section ends with "a]]" and the
// next begins with ">b", so a reader that joins them gets the original text back.
void DocumentBuffer::PutCData(const char* data, size_t n) {
    static constexpr std::string_view kSplitEnd = "]]]]><![CDATA[>";
    // A repaired character never is part of "]]>", so the pieces between them are split alone.
    const std::string_view text(data, n);
    size_t start = 0;
    for (;;) {
        size_t end = text.find("]]>", start);
        if (end == std::string_view::npos) break;
        PutText(text.data() + start, end - start);
        Put(kSplitEnd.data(), kSplitEnd.size());
        start = end + 3;
    }
    PutText(text.data() + start, text.size() - start);
}
