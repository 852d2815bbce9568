// An invariant that a fuzz target checks: a broken one stops the run with a message, so that
// libFuzzer keeps the input as a crash and the replay fails on it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, message)                                                          \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, message); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (false)
