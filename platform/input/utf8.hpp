// Reading UTF-8 text one character at a time, as the window and the browser
// hand their typed text over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// The character that text starts with: its code point in cp and its length
// in bytes, or 0 when the text is empty or does not start with a whole,
// well-formed sequence (the caller then skips one byte): cut short, overlong,
// a surrogate or past U+10FFFF.
inline std::size_t decode_utf8(std::string_view text, std::uint32_t& cp)
{
    if (text.empty()) {
        return 0;
    }
    const auto lead = static_cast<std::uint8_t>(text[0]);
    std::size_t length = 0;
    if (lead < 0x80U) {
        length = 1;
        cp = lead;
    } else if ((lead & 0xE0U) == 0xC0U) {
        length = 2;
        cp = lead & 0x1FU;
    } else if ((lead & 0xF0U) == 0xE0U) {
        length = 3;
        cp = lead & 0x0FU;
    } else if ((lead & 0xF8U) == 0xF0U) {
        length = 4;
        cp = lead & 0x07U;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if ((c & 0xC0U) != 0x80U) {
            return 0;
        }
        cp = (cp << 6) | (c & 0x3FU);
    }
    // Only the shortest form of a character is well formed ("C1 A9" is not
    // "i"); surrogates and numbers past U+10FFFF are no characters.
    constexpr std::uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[length] || (cp >= 0xD800U && cp <= 0xDFFFU) || cp > 0x10FFFFU) {
        return 0;
    }
    return length;
}

// The code points of UTF-8 text; malformed bytes are skipped.
template <typename F> void each_code_point(std::string_view text, F&& f)
{
    while (!text.empty()) {
        std::uint32_t cp = 0;
        const std::size_t length = decode_utf8(text, cp);
        if (length == 0) {
            text.remove_prefix(1);
            continue;
        }
        f(cp);
        text.remove_prefix(length);
    }
}

} // namespace platform
