#pragma once
// Text appended to a string through a pointer into room made ahead: the page's many small
// pieces (tags, cells, numbers) cost a copy each, without a string append's bookkeeping.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "trace/report/escaped_text.h"

namespace report {

class PageText {
public:
    // Appends to `out`, its lines ended with `eol`. `out` holds what was appended, and no more,
    // once this is destroyed; until then it holds room beyond it and must not be used.
    PageText(std::string& out, std::string_view eol) : out_(out), eol_(eol) { Point(out.size()); }
    ~PageText() { out_.resize(Size()); }
    PageText(const PageText&) = delete;
    PageText& operator=(const PageText&) = delete;

    // Makes room for `bytes` more, so that many bytes of pieces need no more room made.
    void Reserve(size_t bytes) {
        if (static_cast<size_t>(end_ - at_) < bytes) Grow(bytes);
    }
    void Put(std::string_view piece) {
        if (piece.empty()) return;  // an empty view may have no data to copy from
        Reserve(piece.size());
        std::memcpy(at_, piece.data(), piece.size());
        at_ += piece.size();
    }
    void Put(char c) {
        Reserve(1);
        *at_++ = c;
    }
    void Blanks(size_t n) {
        Reserve(n);
        std::memset(at_, ' ', n);
        at_ += n;
    }
    void Eol() { Put(eol_); }
    void Number(int64_t value);
    // "%.2f" of `value`.
    void Fixed(double value);
    // Text of the trace, escaped as the documents escape it, its "\n" written as the line end.
    void Escaped(std::string_view text) {
        if (PassesUnescaped(text)) {
            Put(text);
        } else {
            EscapedSlowly(text);
        }
    }
    std::string_view LineEnd() const { return eol_; }

private:
    struct EscapedOut;

    size_t Size() const { return static_cast<size_t>(at_ - out_.data()); }
    void Point(size_t size) {
        at_ = &out_[0] + size;
        end_ = &out_[0] + out_.size();
    }
    void Grow(size_t bytes);
    void EscapedSlowly(std::string_view text);

    std::string& out_;
    std::string_view eol_;
    char* at_ = nullptr;   // the end of what was appended
    char* end_ = nullptr;  // the end of the room
};

}  // namespace report
