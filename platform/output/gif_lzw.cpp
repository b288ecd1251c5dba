#include "platform/output/gif_lzw.hpp"
#include "platform/output/byte_runs.hpp"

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
    for (unsigned index = 0; index < SYMBOLS; ++index) {
        longest_run_[index] = 1;
        run_code_[index][1] = static_cast<std::uint16_t>(index);
    }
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
        // The string matched so far, and whether it is a run of one index:
        // run_length of run_index, 0 when it is not. Where a run's string
        // goes on with the same index, the longest run string there is
        // takes as many of the next pixels as equal it at once: the walk
        // through the table would end there as well.
        unsigned string = pixel[0];
        unsigned run_index = pixel[0];
        unsigned run_length = 1;
        std::size_t i = 1;
        while (i < count) {
            const unsigned p = pixel[i];
            if (run_length != 0 && p == run_index && run_length < longest_run_[p]) {
                const std::size_t room = longest_run_[p] - run_length;
                const std::size_t same = same_bytes(pixel + i, count - i < room ? count - i : room, p);
                run_length += static_cast<unsigned>(same);
                string = run_code_[p][run_length];
                i += same;
                continue;
            }
            if (const unsigned n = next_[string][p]; n != 0) {
                string = n;
                run_length = 0;
                ++i;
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
                if (run_length != 0 && p == run_index) {
                    // (Run strings are made one longer at a time, so those
                    // of an index are every length up to its longest.)
                    longest_run_[p] = run_length + 1;
                    run_code_[p][run_length + 1] = static_cast<std::uint16_t>(next_code_);
                }
                ++next_code_;
            }
            string = p;
            run_index = p;
            run_length = 1;
            ++i;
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
