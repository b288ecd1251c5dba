// A small, fixed pseudo-random sequence (splitmix64), the same on every
// platform, for the drawing tests' seeded cases.
#pragma once

#include "scene/wrap.hpp"

#include <cstdint>

class random_numbers {
public:
    explicit random_numbers(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in 0 .. n - 1, in lo .. hi, and over all 16-bit values.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    int in(int lo, int hi) { return lo + below(hi - lo + 1); }
    telvora::i16 in16(int lo, int hi) { return static_cast<telvora::i16>(in(lo, hi)); }
    telvora::i16 any16() { return static_cast<telvora::i16>(static_cast<std::uint16_t>(next() >> 48)); }

private:
    std::uint64_t state_;
};
