// A failed property in a fuzz target: says which, and aborts so that the
// fuzzer keeps the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);                      \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

// The checks themselves are no code to explore: keeping them out of the
// coverage feedback keeps the fuzzer's attention on the program, and fast.
#define FUZZ_ORACLE __attribute__((no_sanitize("coverage"), noinline))
