#include "trace/document/document_buffer.h"

#include <algorithm>

#include "trace/document/fixed_point.h"

char* DocumentBlockPool::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
        char* block = free_.back();
        free_.pop_back();
        return block;
    }
    free_.reserve(blocks_.size() + 1);  // so Give cannot fail
    blocks_.emplace_back(new char[kBlockSize]);
    return blocks_.back().get();
}

void DocumentBlockPool::Give(char* block) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(block);
}

size_t DocumentMemory::Size() const {
    size_t size = 0;
    for (const Block& b : blocks_) size += b.size;
    return size;
}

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
        if (!memory_->blocks_.empty()) memory_->blocks_.back().size = used_;
        return;
    }
    if (used_ != 0) {
        file_->Write(std::string_view(data_, used_));
        used_ = 0;
    }
}

void DocumentBuffer::MakeRoom(size_t) {
    Flush();
    if (memory_ == nullptr) return;
    memory_->blocks_.reserve(memory_->blocks_.size() + 1);
    char* block = memory_->pool_->Take();
    memory_->blocks_.push_back({block, 0});
    data_ = block;
    capacity_ = DocumentBlockPool::kBlockSize;
    used_ = 0;
}

void DocumentBuffer::Put(const char* data, size_t n) {
    if (capacity_ - used_ >= n) {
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
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr DigitPairs kPairs;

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
    const int bits = 64 - __builtin_clzll(u);
    const int t = (bits * 1233) >> 12;
    return t + 1 - (u < kPowersOf10[t] ? 1 : 0);
}

}  // namespace

char* DocumentBuffer::Number(char* p, int64_t value) {
    uint64_t u = static_cast<uint64_t>(value);
    if (value < 0) {
        *p++ = '-';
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

namespace {

// The bytes Escaped looks at: the four markup characters and the line feed.
struct SpecialBytes {
    bool table[256] = {};
    constexpr SpecialBytes() {
        table[static_cast<unsigned char>('&')] = true;
        table[static_cast<unsigned char>('<')] = true;
        table[static_cast<unsigned char>('>')] = true;
        table[static_cast<unsigned char>('"')] = true;
        table[static_cast<unsigned char>('\n')] = true;
    }
};
constexpr SpecialBytes kEscaped;

}  // namespace

DocumentBuffer& DocumentBuffer::Escaped(std::string_view text) {
    const char* data = text.data();
    const size_t n = text.size();
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!kEscaped.table[static_cast<unsigned char>(data[i])]) continue;
        Put(data + start, i - start);
        start = i + 1;
        switch (data[i]) {
            case '&': Put("&amp;", 5); break;
            case '<': Put("&lt;", 4); break;
            case '>': Put("&gt;", 4); break;
            case '"': Put("&quot;", 6); break;
            default: PutText("\n", 1); break;
        }
    }
    Put(data + start, n - start);
    return *this;
}

DocumentBuffer& DocumentBuffer::CData(std::string_view text) {
    static constexpr std::string_view kSplitEnd = "]]]]><![CDATA[>";
    size_t start = 0;
    for (;;) {
        size_t end = text.find("]]>", start);
        if (end == std::string_view::npos) break;
        PutText(text.data() + start, end - start);
        Put(kSplitEnd.data(), kSplitEnd.size());
        start = end + 3;
    }
    PutText(text.data() + start, text.size() - start);
    return *this;
}
