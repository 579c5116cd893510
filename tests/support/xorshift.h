// A small generator of the tests' own, so the run's stream (core/stream.h, the bots' only one) is
// left alone by test set-up.
#pragma once

#include <cstdint>

namespace testing_support {

struct xorshift {
    std::uint64_t s;
    std::uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

}  // namespace testing_support
