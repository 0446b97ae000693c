#pragma once
// Automation strings and result codes as the usual automation binary interface has them.
// A BSTR points at UTF-16 text that is preceded by a 32-bit byte length and followed by a NUL;
// a null BSTR is a valid value meaning an empty or missing string.

#include <cstdint>
#include <string>

#include "platform/automation/types.h"

typedef char16_t OLECHAR;
typedef OLECHAR* BSTR;

extern "C" {
BSTR SysAllocString(const OLECHAR* text);              // copy of a NUL-terminated text; null gives null
BSTR SysAllocStringLen(const OLECHAR* text, UINT len);  // len characters of text, or len zeros if text is null
UINT SysStringLen(BSTR text);                           // characters, not counting the NUL; 0 for null
void SysFreeString(BSTR text);                          // null is allowed
}

namespace automation {

// UTF-16 to UTF-8; a null BSTR gives "". Unpaired surrogates become U+FFFD.
std::string ToNarrow(BSTR text);
// UTF-8 to a freshly allocated BSTR the receiver frees. Invalid sequences become U+FFFD.
BSTR ToBstr(const std::string& text);
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const char16_t* text, size_t len);

// Owns one BSTR; frees it on destruction.
class BstrHolder {
public:
    BstrHolder() = default;
    explicit BstrHolder(BSTR b) : b_(b) {}
    explicit BstrHolder(const std::string& narrow) : b_(ToBstr(narrow)) {}
    ~BstrHolder() { SysFreeString(b_); }
    BstrHolder(const BstrHolder&) = delete;
    BstrHolder& operator=(const BstrHolder&) = delete;
    BstrHolder(BstrHolder&& o) noexcept : b_(o.b_) { o.b_ = nullptr; }
    BstrHolder& operator=(BstrHolder&& o) noexcept {
        if (this != &o) { SysFreeString(b_); b_ = o.b_; o.b_ = nullptr; }
        return *this;
    }
    BSTR get() const { return b_; }
    BSTR* out() { SysFreeString(b_); b_ = nullptr; return &b_; }  // for [out] parameters
    BSTR release() { BSTR b = b_; b_ = nullptr; return b; }
    std::string narrow() const { return ToNarrow(b_); }

private:
    BSTR b_ = nullptr;
};

}  // namespace automation
