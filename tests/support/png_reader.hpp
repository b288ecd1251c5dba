// Reads back the indexed PNG files the program writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct indexed_png {
    int width = 0;
    int height = 0;
    int bit_depth = 0;
    int colour_type = 0;
    std::vector<std::uint32_t> palette; // 0xRRGGBB
    std::vector<std::uint8_t> pixels;   // row by row
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Empty width when the file is missing or not a PNG.
indexed_png read_png(const std::string& path);

} // namespace testing_support
