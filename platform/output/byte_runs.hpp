// Runs of one byte value and the bytes where words differ, eight bytes at a
// time: the picture and recording coders all look for them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

// Of a word read from memory, which byte (in memory order) is the first, or
// the last, that is not zero; the word must not be 0.
inline std::size_t first_nonzero_byte(std::uint64_t word)
{
    static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
    const int bit = std::endian::native == std::endian::little ? std::countr_zero(word) : std::countl_zero(word);
    return static_cast<std::size_t>(bit) / 8;
}
inline std::size_t last_nonzero_byte(std::uint64_t word)
{
    const int bit = std::endian::native == std::endian::little ? std::countl_zero(word) : std::countr_zero(word);
    return 7 - static_cast<std::size_t>(bit) / 8;
}

// How many of the first max bytes equal value.
inline std::size_t same_bytes(const std::uint8_t* bytes, std::size_t max, unsigned value)
{
    const std::uint64_t all = 0x0101010101010101U * (value & 0xFFU);
    std::size_t n = 0;
    for (; n + 8 <= max; n += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + n, 8);
        if (const std::uint64_t differ = word ^ all; differ != 0) {
            return n + first_nonzero_byte(differ);
        }
    }
    while (n < max && bytes[n] == value) {
        ++n;
    }
    return n;
}

} // namespace platform
