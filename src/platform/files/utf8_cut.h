#pragma once
// Narrow text on this platform is UTF-8. Where a bounded buffer forces a cut in a line or a
// field, the cut must fall between characters: half a character in a document that declares
// itself UTF-8 makes the whole document unreadable to an XML parser.

#include <cstddef>
#include <string_view>

namespace platform {

// The bytes a character takes by its first byte: 1 for ASCII and for bytes that cannot begin one.
inline size_t SequenceLength(unsigned char first) {
    return first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
}

// Where text[0, cut) may end without splitting a character, given the byte `next` that follows
// the cut: `cut` itself, or the start of the multi-byte character that `next` continues when that
// character starts at most three bytes before the cut. Bytes that are no UTF-8 (Latin-1 text,
// say) leave the cut where it is.
inline size_t CharacterCut(const char* text, size_t cut, unsigned char next) {
    if ((next & 0xC0) != 0x80) return cut;  // `next` begins a character (or is no UTF-8)
    for (size_t back = 1; back <= 3 && back <= cut; ++back) {
        const auto c = static_cast<unsigned char>(text[cut - back]);
        if ((c & 0xC0) == 0x80) continue;
        const size_t length = SequenceLength(c);
        return length > back ? cut - back : cut;
    }
    return cut;
}

// The longest start of text of at most `max` bytes that ends between characters.
inline std::string_view CharacterPrefix(std::string_view text, size_t max) {
    if (text.size() <= max) return text;
    return text.substr(0, CharacterCut(text.data(), max, static_cast<unsigned char>(text[max])));
}

// text without its first `count` characters, a multi-byte character counting as one.
inline std::string_view WithoutFirstCharacters(std::string_view text, size_t count) {
    size_t start = 0;
    for (; count > 0 && start < text.size(); --count) {
        const auto c = static_cast<unsigned char>(text[start++]);
        const size_t length = SequenceLength(c);
        for (size_t k = 1; k < length && start < text.size() && (text[start] & 0xC0) == 0x80; ++k) ++start;
    }
    return text.substr(start);
}

// text without its last `count` characters, a multi-byte character counting as one.
inline std::string_view WithoutLastCharacters(std::string_view text, size_t count) {
    size_t end = text.size();
    for (; count > 0 && end > 0; --count) {
        --end;
        end = CharacterCut(text.data(), end, static_cast<unsigned char>(text[end]));
    }
    return text.substr(0, end);
}

}  // namespace platform
