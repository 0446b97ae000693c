#pragma once
// Two-decimal fixed-point text without printf on the common path, with the digits "%.2f" gives.

#include <array>
#include <string_view>

using Fixed2Buffer = std::array<char, 400>;  // room for "%.2f" of any double

// v as "%.2f" formats it: the exact binary value rounded to two decimals, halfway cases to even.
// The text lives in buf.
std::string_view FormatFixed2(double v, Fixed2Buffer& buf);
