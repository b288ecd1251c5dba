// Reads back the 320x200 indexed pictures the program writes with --frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace terminal_testing {

// The palette index of each pixel, row by row; empty when the file is not a
// 320x200 indexed PNG.
std::vector<std::uint8_t> read_page_png(const std::string& path);

} // namespace terminal_testing
