// Typed text read one character at a time: whole sequences give their code
// point and length, anything malformed gives 0 so that the byte is skipped.
#include "platform/input/utf8.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(Utf8, FirstCharacterOfTheText)
{
    struct utf8_case {
        std::string_view text;
        std::size_t length;
        std::uint32_t cp;
    };
    const utf8_case cases[] = {
        {"i", 1, 'i'},
        {"\xC3\xA9", 2, 0xE9},
        {"\xE2\x82\xAC", 3, 0x20AC},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xC3\xA9x", 2, 0xE9}, // only the first character
        {"", 0, 0},
        {"\xC3", 0, 0},                    // cut short
        {"\xE2\x82", 0, 0},                // cut short
        {"\xC3x", 0, 0},                   // not followed by a continuation byte
        {"\xA9", 0, 0},                    // a continuation byte on its own
        {"\xFF", 0, 0},                    // no such lead byte
        {"\xC1\xA9", 0, 0},                // "i" in two bytes: overlong
        {"\xC0\x80", 0, 0},                // 0 in two bytes: overlong
        {"\xE0\x80\xAF", 0, 0},            // "/" in three bytes
        {"\xE0\xA0\x80", 3, 0x800},        // the first three-byte character
        {"\xF0\x8F\xBF\xBF", 0, 0},        // U+FFFF in four bytes
        {"\xED\x9F\xBF", 3, 0xD7FF},       // just below the surrogates
        {"\xED\xA0\x80", 0, 0},            // U+D800, a surrogate
        {"\xED\xBF\xBF", 0, 0},            // U+DFFF, a surrogate
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF}, // the last character
        {"\xF4\x90\x80\x80", 0, 0},        // U+110000: past the last
    };
    for (const utf8_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        std::uint32_t cp = 0xDEAD;
        EXPECT_EQ(platform::decode_utf8(c.text, cp), c.length);
        if (c.length != 0) {
            EXPECT_EQ(cp, c.cp);
        }
    }
}

} // namespace
