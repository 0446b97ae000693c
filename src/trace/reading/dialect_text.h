#pragma once
// Small text tests shared by the readers of the 10g-and-later trace forms. All work on a line as
// the parser is handed it: usually with its line feed, the last line of a file perhaps without.

#include <string_view>

namespace dialect {

inline bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

inline bool Contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

inline bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9u; }

// The line without its line end and any white space before it.
inline std::string_view WithoutLineEnd(std::string_view line) {
    size_t n = line.size();
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ' || line[n - 1] == '\t')) --n;
    return line.substr(0, n);
}

}  // namespace dialect
