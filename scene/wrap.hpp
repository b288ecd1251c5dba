// Fixed-width integer arithmetic of the original machine.
//
// Every sum, difference, product and shift wraps around in two's complement,
// keeping its low 16 or 32 bits. The helpers do the work on unsigned types so
// that no signed overflow ever happens in C++.
#pragma once

#include <cstdint>

namespace telvora {

using i8 = std::int8_t;
using u8 = std::uint8_t;
using i16 = std::int16_t;
using u16 = std::uint16_t;
using i32 = std::int32_t;
using u32 = std::uint32_t;

constexpr i32 add32(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }
constexpr i32 sub32(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b)); }
constexpr i32 mul32(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) * static_cast<u32>(b)); }
constexpr i32 neg32(i32 a) { return static_cast<i32>(0U - static_cast<u32>(a)); }
constexpr i32 shl32(i32 a, unsigned bits) { return static_cast<i32>(static_cast<u32>(a) << bits); }

// Truncating division that never traps: a divisor of 0 gives 0, and the one
// quotient that does not fit (INT32_MIN / -1) wraps to INT32_MIN.
constexpr i32 div32(i32 a, i32 b)
{
    if (b == 0) {
        return 0;
    }
    if (b == -1) {
        return neg32(a);
    }
    return a / b;
}

constexpr i16 low16(i32 a) { return static_cast<i16>(static_cast<u16>(static_cast<u32>(a))); }
constexpr i16 add16(i16 a, i16 b)
{
    return static_cast<i16>(static_cast<u16>(static_cast<u32>(static_cast<u16>(a)) + static_cast<u16>(b)));
}
constexpr i16 sub16(i16 a, i16 b)
{
    return static_cast<i16>(static_cast<u16>(static_cast<u32>(static_cast<u16>(a)) - static_cast<u16>(b)));
}
constexpr i16 mul16(i16 a, i16 b)
{
    return static_cast<i16>(static_cast<u16>(static_cast<u32>(static_cast<u16>(a)) * static_cast<u16>(b)));
}
constexpr u16 addu16(u16 a, u16 b) { return static_cast<u16>(static_cast<u32>(a) + b); }
constexpr u16 subu16(u16 a, u16 b) { return static_cast<u16>(static_cast<u32>(a) - b); }

} // namespace telvora
