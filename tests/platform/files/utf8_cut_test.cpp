#include "platform/files/utf8_cut.h"

#include <gtest/gtest.h>

#include <string>

using platform::CharacterPrefix;
using platform::WithoutFirstCharacters;
using platform::WithoutLastCharacters;

TEST(Utf8Cut, PrefixEndsBetweenCharacters) {
    const std::string e2 = "\xC3\xA9", e3 = "\xE2\x82\xAC", e4 = "\xF0\x9F\x98\x80";
    struct Case {
        std::string text;
        size_t max;
        size_t kept;
    } cases[] = {
        {"abcdef", 10, 6},                 // no cut needed
        {"abcdef", 4, 4},                  // ASCII: cut where asked
        {"ab" + e2 + "c", 3, 2},           // inside a two-byte character
        {"ab" + e2 + "c", 4, 4},           // right after it
        {"a" + e3 + "b", 2, 1},            // inside a three-byte character, after its first byte
        {"a" + e3 + "b", 3, 1},            // after its second byte
        {"a" + e4 + "b", 4, 1},            // after the third byte of a four-byte one
        {e4 + "b", 3, 0},                  // the only character does not fit
        {"ab\xE9xyz", 3, 3},               // Latin-1: no UTF-8 after the cut, cut as asked
        {"ab\xA9\xA9\xA9\xA9xyz", 4, 4},   // continuation bytes without a lead: as asked
        {"a\xC3\xA9\xA9z", 3, 3},          // a stray continuation byte after a whole character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CharacterPrefix(c.text, c.max).size(), c.kept) << c.text << " max " << c.max;
    }
}

TEST(Utf8Cut, CharactersDroppedWhole) {
    EXPECT_EQ(WithoutFirstCharacters("nam='x'", 5), "x'");
    EXPECT_EQ(WithoutFirstCharacters("nam=\xE2\x82\xAC" "x", 5), "x");
    EXPECT_EQ(WithoutFirstCharacters("\xF0\x9F\x98\x80\xC3\xA9z", 2), "z");
    EXPECT_EQ(WithoutFirstCharacters("\xE2\x82z", 1), "z");  // a cut-off character counts once
    EXPECT_EQ(WithoutFirstCharacters("\xE9z", 1), "z");      // Latin-1 byte by byte
    EXPECT_EQ(WithoutFirstCharacters("ab", 5), "");
    EXPECT_EQ(WithoutLastCharacters("abc\"\n", 2), "abc");
    EXPECT_EQ(WithoutLastCharacters("ab\xC3\xA9\xE2\x82\xAC", 2), "ab");
    EXPECT_EQ(WithoutLastCharacters("ab\xC3\xA9\xE2\x82", 2), "ab");  // a cut-off last character counts once
    EXPECT_EQ(WithoutLastCharacters("\xC3\xA9", 2), "");
    EXPECT_EQ(WithoutLastCharacters("ab\xE9", 1), "ab");                // Latin-1 byte by byte
}
