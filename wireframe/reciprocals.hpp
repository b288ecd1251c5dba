// Division by a small divisor through a constant table of reciprocals: a
// multiplication and a shift that give the division's very quotient. The
// projections divide by a vertex's depth this way, and the line walk by a
// line's differences.
#pragma once

#include "scene/wrap.hpp"

#include <cstdint>

namespace telvora {

// The table holds the divisors 1 .. RECIPROCALS - 1.
constexpr u32 RECIPROCALS = 4096;

// For divisor d, with s = 31 + bit_width(d - 1): m = floor(2^s / d) + 1,
// which lies in (2^31, 2^32).
// With e = m * d - 2^s, between 1 and d <= 2^(s - 31), n * m / 2^s is
// n / d plus n * e / (d * 2^s), which for 0 <= n < 2^31 is below
// 2^31 / 2^s <= 1 / d: too little to reach the next whole number. So
// (n * m) >> s is n / d rounded down, and the product stays below 2^63.
constexpr unsigned reciprocal_shift(u32 d)
{
    return d > 1U ? 31U + 32U - static_cast<unsigned>(__builtin_clz(d - 1U)) : 31U;
}

struct reciprocal_table {
    u32 m[RECIPROCALS];
};

inline constexpr reciprocal_table reciprocals = [] {
    reciprocal_table t{};
    for (u32 d = 1; d < RECIPROCALS; ++d) {
        t.m[d] = static_cast<u32>((std::uint64_t{1} << reciprocal_shift(d)) / d + 1U);
    }
    return t;
}();

// n / d rounded down, for n < 2^31 and 1 <= d: through the table where it
// holds d, else by dividing.
[[gnu::always_inline]] inline u32 quotient_below_2_31(u32 n, u32 d)
{
    if (d < RECIPROCALS) {
        return static_cast<u32>((std::uint64_t{n} * reciprocals.m[d]) >> reciprocal_shift(d));
    }
    return n / d;
}

} // namespace telvora
