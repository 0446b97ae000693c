/*
 * Allocates length-prefixed UTF-16 strings and converts between them and UTF-8. Allocation with a
 * length, copying and freeing rest on one block layout: the prefix, then the text the caller's
 * pointer refers to, then a NUL. ToBstr decodes UTF-8 into a temporary wide string and allocates
 * from it, and ToNarrow takes the length from the prefix before encoding. Malformed text never
 * fails a conversion; it yields replacement characters.
 */
#include "platform/automation/bstr.h"

#include <cstdlib>
#include <cstring>

namespace {

// The byte length lives in the 32-bit word just before the text.
constexpr size_t kPrefix = sizeof(uint32_t);

// Leaves the characters uninitialised except for the final NUL, so the caller must fill them. The
// largest accepted len is 2147483646, whose 4294967292 bytes still leave room for the NUL within
// 32 bits.
BSTR AllocChars(UINT len) {
    // The byte length must fit the 32-bit prefix.
    if (len > (UINT32_MAX - sizeof(OLECHAR)) / sizeof(OLECHAR)) return nullptr;
    size_t bytes = kPrefix + (static_cast<size_t>(len) + 1) * sizeof(OLECHAR);
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    if (!block) return nullptr;
    uint32_t byteLen = len * static_cast<uint32_t>(sizeof(OLECHAR));
    std::memcpy(block, &byteLen, kPrefix);
    BSTR text = reinterpret_cast<BSTR>(block + kPrefix);
    text[len] = 0;
    return text;
}

// Expects a code point up to 0x10FFFF that is not a surrogate; Utf16ToUtf8 has replaced lone
// surrogates before calling.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

extern "C" {

// Copies exactly len characters and does not stop at a NUL, so embedded NULs survive and text must
// really hold len characters.
BSTR SysAllocStringLen(const OLECHAR* text, UINT len) {
    BSTR b = AllocChars(len);
    if (!b) return nullptr;
    if (text) {
        std::memcpy(b, text, static_cast<size_t>(len) * sizeof(OLECHAR));
    } else {
        std::memset(b, 0, static_cast<size_t>(len) * sizeof(OLECHAR));
    }
    return b;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    UINT len = 0;
    while (text[len]) ++len;
    return SysAllocStringLen(text, len);
}

UINT SysStringLen(BSTR text) {
    if (!text) return 0;
    uint32_t byteLen;
    // The pointer must come from the allocators above, because the length is read from the four
    // bytes in front of it.
    std::memcpy(&byteLen, reinterpret_cast<unsigned char*>(text) - kPrefix, kPrefix);
    return byteLen / sizeof(OLECHAR);
}

void SysFreeString(BSTR text) {
    // malloc returned the start of the prefix, not the text, so free must get that address back.
    if (text) std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

}  // extern "C"

namespace automation {

std::string Utf16ToUtf8(const char16_t* text, size_t len) {
    std::string out;
    out.reserve(len);
    for (size_t i = 0; i < len; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < len && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // Each half carries ten bits. For D83D DE00, 0x3D << 10 is 0xF400, and adding
                // 0x200 and 0x10000 gives U+1F600. The extra increment then skips the low half.
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                c = kReplacement;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        uint32_t cp;
        size_t extra;
        uint32_t min;
        if (b < 0x80) { out += static_cast<char16_t>(b); ++i; continue; }
        // C0 and C1 are refused as lead bytes because they could only start overlong forms. The
        // minimum kept for each length catches the longer ones: E0 80 80 decodes to 0, below
        // 0x800, and becomes one replacement for all three bytes.
        if (b >= 0xC2 && b <= 0xDF) { cp = b & 0x1F; extra = 1; min = 0x80; }
        else if (b >= 0xE0 && b <= 0xEF) { cp = b & 0x0F; extra = 2; min = 0x800; }
        else if (b >= 0xF0 && b <= 0xF4) { cp = b & 0x07; extra = 3; min = 0x10000; }
        else { out += static_cast<char16_t>(kReplacement); ++i; continue; }
        size_t j = 1;
        for (; j <= extra && i + j < n && (s[i + j] & 0xC0) == 0x80; ++j) cp = (cp << 6) | (s[i + j] & 0x3F);
        if (j <= extra || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // A truncated or malformed sequence: one replacement for its lead byte, go on after the
            // continuation bytes that were consumed.
            out += static_cast<char16_t>(kReplacement);
            // Here j counts the lead byte plus the continuation bytes read, so the byte that broke
            // the sequence is decoded afresh. E2 82 41 gives U+FFFD and then "A".
            i += (j > 1 ? j : 1);
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += extra + 1;
    }
    return out;
}

std::string ToNarrow(BSTR text) {
    if (!text) return std::string();
    return Utf16ToUtf8(text, SysStringLen(text));
}

BSTR ToBstr(const std::string& text) {
    std::u16string wide = Utf8ToUtf16(text);
    // Empty text gives an allocated BSTR of length 0, not null, so null here means that the
    // allocation failed.
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

}  // namespace automation
