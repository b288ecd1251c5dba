// The LZW coding of a GIF image's pixels, with a table of each string's
// continuations (an image has at most 16 indices), reused from image to
// image: coding allocates nothing once the output has grown to the largest
// image, and an image can be coded more than one way to keep the smallest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class lzw_coder {
public:
    // The most bits an index may have.
    static constexpr int MAX_BITS = 4;

    // Codes count pixels with the code size bits (2 .. MAX_BITS; every
    // index must be below 1 << bits) into out, as GIF sub-blocks: each a length
    // byte (1 .. 255) and its bytes, without the code size before them and
    // the empty block after them. Returns how many bytes of out they take;
    // out only grows. With a limit, gives up (and returns the limit) as soon
    // as the coding would take that many bytes or more, for a trial against
    // a coding already made.
    std::size_t code(const std::uint8_t* pixel, std::size_t count, int bits, std::vector<std::uint8_t>& out,
                     std::size_t limit = SIZE_MAX);

private:
    static constexpr int MAX_CODES = 4096;
    static constexpr int SYMBOLS = 1 << MAX_BITS;

    void reset_table();
    void put(unsigned code);
    void put_byte(std::uint8_t byte);

    // next_[c][s]: the code of string c followed by index s, 0 when there is
    // none (no string's code is 0: the indices' own codes have none).
    std::uint16_t next_[MAX_CODES][SYMBOLS] = {};
    // The strings that are a run of one index: run_code_[s][n] is the code
    // of n times index s, for n = 1 .. longest_run_[s].
    std::uint16_t run_code_[SYMBOLS][MAX_CODES] = {};
    unsigned longest_run_[SYMBOLS] = {};
    std::uint8_t* out_ = nullptr;
    std::size_t end_ = 0;   // bytes written
    std::size_t block_ = 0; // the length byte of the block being filled
    std::uint64_t bit_buffer_ = 0;
    int bit_count_ = 0;
    int bits_ = 2;
    unsigned clear_code_ = 4;
    unsigned next_code_ = 6;
    int code_width_ = 3;
};

} // namespace platform
