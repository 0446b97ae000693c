/*
 * Appends trace text to a string in escaped form: text the escaper would leave alone is copied
 * whole, the rest goes through Escape into a small string sink.
 */
#include "trace/report/escaped_text.h"

namespace report {

namespace {

struct StringOut {
    std::string& out;
    std::string_view eol;
    void Run(const char* data, size_t n) { out.append(data, n); }
    void Literal(std::string_view text) { out += text; }
    void LineFeed() { out += eol; }
};

}  // namespace

void AppendEscaped(std::string& out, std::string_view text, std::string_view eol) {
    if (PassesUnescaped(text)) {
        out += text;
        return;
    }
    StringOut escaped{out, eol};
    Escape(text, escaped);
}

}  // namespace report
