// The run's stream (core/stream.h) against the C library's srandom()/random()/rand() on glibc,
// whose numbers it must repeat on every platform.
#include "core/stream.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/xorshift.h"

namespace {

// Seeds in every range the seeding arithmetic treats apart: 0 (taken as 1), small ones, the
// neighbourhood of Schrage's quotient 127773, the largest int, and seeds above it, which the
// C library reads as negative words (a negative -r given to seeker arrives as one of these).
constexpr unsigned SEEDS[] = {0u,          1u,          2u,          7u,
                              12345u,      127772u,     127773u,     127774u,
                              16807u,      2147483646u, 2147483647u, 2147483648u,
                              2147483649u, 3000000000u, 4294967294u, 4294967295u};

#ifdef __GLIBC__
// True when n draws of s match the C library's after srandom(seed), drawn alternately by
// random() and rand() to show they share one state.
testing::AssertionResult same_draws(random_stream &s, unsigned seed, int n) {
    srandom(seed);
    for (int i = 0; i < n; ++i) {
        const long want = i % 2 == 0 ? random() : rand();
        const int got = s.draw();
        if (got != want)
            return testing::AssertionFailure()
                   << "seed " << seed << ", draw " << i << ": " << got << ", C library " << want;
    }
    return testing::AssertionSuccess();
}
#endif

}  // namespace

TEST(Stream, SameNumbersAsTheCLibrary) {
#ifndef __GLIBC__
    GTEST_SKIP() << "the C library here is not glibc";
#else
    for (unsigned seed : SEEDS) {
        random_stream s;
        s.seed(seed);
        EXPECT_TRUE(same_draws(s, seed, 100000));
    }
    // Many more seeds from all over the unsigned range, and a stream seeded again mid-way.
    testing_support::xorshift x{88172645463325252ull};
    random_stream s;
    for (int k = 0; k < 2000; ++k) {
        const unsigned seed = static_cast<unsigned>(x.next());
        s.seed(seed);
        ASSERT_TRUE(same_draws(s, seed, 400));
    }
#endif
}

TEST(Stream, UnseededIsSeedOneAndTheRunsStreamIsOne) {
    random_stream fresh, one;
    one.seed(1);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(fresh.draw(), one.draw()) << i;

    // The run's stream through its two functions: seeding again restarts it.
    random_stream ref;
    ref.seed(4242);
    stream_seed(4242);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(stream_draw(), ref.draw()) << i;
    stream_seed(4242);
    ref.seed(4242);
    EXPECT_EQ(stream_draw(), ref.draw());
#ifdef __GLIBC__
    stream_seed(4242);
    srandom(4242);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(stream_draw(), random()) << i;
#endif
}

// The stream is worked out at compile time too: the numbers do not depend on the compiler's
// or the platform's arithmetic at run time (the first draws of seeds 1 and 0 are glibc's).
constexpr int first_draw(unsigned seed) {
    random_stream s;
    s.seed(seed);
    return s.draw();
}
static_assert(first_draw(1) == 1804289383);
static_assert(first_draw(0) == first_draw(1));
