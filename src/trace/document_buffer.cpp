/*
 * Gathers formatted text in a memory block and passes it to the file in larger writes. The
 * formatting methods end in Put, which appends bytes unchanged, or in PutText, which first adapts
 * line feeds to the chosen mode; Int instead writes straight into reserved room. All of them
 * advance used_, the count of bytes waiting, which Flush resets. The destructor flushes too, so
 * the file must outlive the buffer.
 */
#include "trace/document_buffer.h"

#include <charconv>
#include <cstdio>

DocumentBuffer::DocumentBuffer(platform::TextFile& file, LineEnds lineEnds)
    : file_(file), buffer_(new char[kSize]), crlf_(lineEnds == LineEnds::CrLf) {}

DocumentBuffer::~DocumentBuffer() { Flush(); }

void DocumentBuffer::Flush() {
    if (used_ != 0) {
        file_.Write(std::string_view(buffer_.get(), used_));
        used_ = 0;
    }
}

void DocumentBuffer::Put(const char* data, size_t n) {
    // Also keeps memcpy away from the null pointer that an empty string_view may carry.
    if (n == 0) return;
    if (Room(n)) {
        std::memcpy(buffer_.get() + used_, data, n);
        used_ += n;
    } else {
        // Bytes buffered earlier must already be in the file at this point, or the output would
        // change order.
        file_.Write(std::string_view(data, n));  // larger than the whole buffer: straight through
    }
}

// In CR LF mode "a\nb" goes out as "a", CR LF, "b". Input must use bare line feeds: an existing CR
// is copied as part of the run, so CR LF would become CR CR LF.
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

char* DocumentBuffer::Number(char* p, int64_t value) {
    if (value >= 0 && value < 10) {
        *p = static_cast<char>('0' + value);
        return p + 1;
    }
    // 20 bytes hold the longest value, -9223372036854775808, so the conversion cannot run out of
    // room. No terminating zero is written.
    return std::to_chars(p, p + 20, value).ptr;
}

DocumentBuffer& DocumentBuffer::Text(std::string_view text) {
    PutText(text.data(), text.size());
    return *this;
}

DocumentBuffer& DocumentBuffer::Int(int64_t value) {
    char* p = Reserve(24);
    Commit(Number(p, value));
    return *this;
}

DocumentBuffer& DocumentBuffer::Fixed2(double value) {
    // The largest double needs 309 digits, a sign and ".00", which fits.
    char digits[512];
    int n = std::snprintf(digits, sizeof digits, "%.2f", value);
    if (n > 0) Put(digits, static_cast<size_t>(n) < sizeof digits ? static_cast<size_t>(n) : sizeof digits - 1);
    return *this;
}

namespace {

// The bytes Escaped and CData look at: the four markup characters, ']' and the line feed.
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

// Copies the stretches between special bytes whole: "a<b" becomes "a", "&lt;", "b". Apostrophes
// are not escaped, so the attribute must be enclosed in double quotes.
DocumentBuffer& DocumentBuffer::Escaped(std::string_view text) {
    const char* data = text.data();
    const size_t n = text.size();
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        // Without the unsigned cast, bytes above 127 could give a negative index.
        if (!kEscaped.table[static_cast<unsigned char>(data[i])]) continue;
        Put(data + start, i - start);
        start = i + 1;
        switch (data[i]) {
            case '&': Put("&amp;", 5); break;
            case '<': Put("&lt;", 4); break;
            case '>': Put("&gt;", 4); break;
            case '"': Put("&quot;", 6); break;
            // Only the line feed gets here. Another byte added to the table needs its own case, or
            // it would be written as a line end.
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
        // Skips the whole "]]>", since kSplitEnd already contains all three characters: "a]]>b"
        // closes the first section after "a]]" and opens the next with ">b".
        start = end + 3;
    }
    PutText(text.data() + start, text.size() - start);
    return *this;
}
