// The font of the text screen: 8x16 character cells, one byte per row with
// the leftmost pixel in the most significant bit. The glyphs are this
// program's own; every printable ASCII character (32..126) has one, every
// other byte shows as a blank cell.
#pragma once

#include <cstdint>

namespace platform {

constexpr int GLYPH_WIDTH = 8;
constexpr int GLYPH_HEIGHT = 16;

using glyph_rows = std::uint8_t[GLYPH_HEIGHT];

// The rows of the character's glyph.
const glyph_rows& text_glyph(unsigned char c);

// True when the character has a visible glyph of its own (32..126).
bool has_text_glyph(unsigned char c);

} // namespace platform
