// How long a run of one byte value goes on, eight bytes at a time: the
// picture and recording coders all look for runs.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

// How many of the first max bytes equal value.
inline std::size_t same_bytes(const std::uint8_t* bytes, std::size_t max, unsigned value)
{
    static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
    const std::uint64_t all = 0x0101010101010101U * (value & 0xFFU);
    std::size_t n = 0;
    for (; n + 8 <= max; n += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + n, 8);
        if (const std::uint64_t differ = word ^ all; differ != 0) {
            // The first byte in memory order that differs.
            const int bit =
                std::endian::native == std::endian::little ? std::countr_zero(differ) : std::countl_zero(differ);
            return n + static_cast<std::size_t>(bit) / 8;
        }
    }
    while (n < max && bytes[n] == value) {
        ++n;
    }
    return n;
}

} // namespace platform
