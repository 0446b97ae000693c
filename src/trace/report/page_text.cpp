#include "trace/report/page_text.h"

#include <algorithm>
#include <charconv>

#include "trace/document/fixed_point.h"

namespace report {

namespace {

// Room is made at least this much at a time (the string zeroes it first): a row of the page.
constexpr size_t kMinimumRoom = 256;

}  // namespace

struct PageText::EscapedOut {
    PageText& text;
    void Run(const char* data, size_t n) { text.Put(std::string_view(data, n)); }
    void Literal(std::string_view piece) { text.Put(piece); }
    void LineFeed() { text.Eol(); }
};

void PageText::Grow(size_t bytes) {
    const size_t size = Size();
    out_.resize(size + std::max(bytes, kMinimumRoom));
    Point(size);
}

void PageText::Number(int64_t value) {
    Reserve(20);
    at_ = std::to_chars(at_, end_, value).ptr;
}

void PageText::Fixed(double value) {
    Fixed2Buffer buf;
    Put(FormatFixed2(value, buf));
}

void PageText::EscapedSlowly(std::string_view text) {
    EscapedOut out{*this};
    Escape(text, out);
}

}  // namespace report
