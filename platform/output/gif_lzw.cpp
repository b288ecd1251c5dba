#include "platform/output/gif_lzw.hpp"

#include <cstring>

namespace platform {

namespace {

// Codes are at most this wide. Like other coders, this one starts the table
// again (with a clear code) once it holds 1 << MAX_WIDTH - 1 codes.
constexpr int MAX_WIDTH = 12;
constexpr unsigned FULL_TABLE = (1U << MAX_WIDTH) - 1;

} // namespace

void lzw_coder::reset_table()
{
    // The indices' own codes, the only strings there are after a clear.
    std::memset(next_, 0, sizeof next_[0][0] * SYMBOLS * (std::size_t{1} << bits_));
    next_code_ = clear_code_ + 2;
    code_width_ = bits_ + 1;
}

inline void lzw_coder::put_byte(std::uint8_t byte)
{
    if (end_ - block_ == 256) {
        out_[block_] = 255;
        block_ = end_++;
    }
    out_[end_++] = byte;
}

// A code at the current width, lowest bit first. The width grows once the
// decoder, which learns each string a code later than the coder, will have
// as many strings as the width can hold.
inline void lzw_coder::put(unsigned code)
{
    bit_buffer_ |= std::uint64_t{code} << bit_count_;
    bit_count_ += code_width_;
    while (bit_count_ >= 8) {
        put_byte(static_cast<std::uint8_t>(bit_buffer_));
        bit_buffer_ >>= 8;
        bit_count_ -= 8;
    }
    if (next_code_ >= 1U << code_width_ && code_width_ < MAX_WIDTH) {
        ++code_width_;
    }
}

std::size_t lzw_coder::code(const std::uint8_t* pixel, std::size_t count, int bits, std::vector<std::uint8_t>& out,
                            std::size_t limit)
{
    bits_ = bits < 2 ? 2 : (bits > MAX_BITS ? MAX_BITS : bits);
    clear_code_ = 1U << bits_;
    // At most a code a pixel, a clear code every 4,000-odd of them, and the
    // first clear code, the last string and the end code: 12 bits each, in
    // blocks of 255 bytes.
    const std::size_t codes = count + count / 2048 + 4;
    const std::size_t data = (codes * MAX_WIDTH + 7) / 8;
    const std::size_t worst = data + data / 255 + 2;
    if (out.size() < worst) {
        out.resize(worst);
    }
    out_ = out.data();
    end_ = 1;
    block_ = 0;
    bit_buffer_ = 0;
    bit_count_ = 0;

    reset_table();
    put(clear_code_);
    if (count > 0) {
        const unsigned mask = clear_code_ - 1;
        unsigned string = pixel[0] & mask;
        for (std::size_t i = 1; i < count; ++i) {
            const unsigned p = pixel[i] & mask;
            if (const unsigned n = next_[string][p]; n != 0) {
                string = n;
                continue;
            }
            put(string);
            if (end_ >= limit) {
                return limit;
            }
            if (next_code_ >= FULL_TABLE) {
                put(clear_code_);
                reset_table();
            } else {
                next_[string][p] = static_cast<std::uint16_t>(next_code_);
                std::memset(next_[next_code_], 0, sizeof next_[0]);
                ++next_code_;
            }
            string = p;
        }
        put(string);
    }
    put(clear_code_ + 1);
    if (bit_count_ > 0) {
        put_byte(static_cast<std::uint8_t>(bit_buffer_));
    }
    // (The last block holds at least the end code's byte.)
    out_[block_] = static_cast<std::uint8_t>(end_ - block_ - 1);
    return end_ < limit ? end_ : limit;
}

} // namespace platform
