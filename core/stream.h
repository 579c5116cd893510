// The one pseudo-random stream of a run, in our own code: the same numbers as the GNU C
// library's srandom()/random()/rand() with its default state (rand() and random() draw from the
// one state), so that a seed and a record give the same answer with any C library.
//
// The generator is an additive feedback generator of degree 31 and separation 3:
//   seeding:  r[0] = seed (0 taken as 1), r[i] = 16807 * r[i-1] mod 2147483647 for i = 1 ... 30
//             (in Schrage's signed form, as the C library computes it), then 310 draws discarded;
//   a draw:   r[i] = r[i-31] + r[i-3] (mod 2^32), answered as r[i] >> 1 (0 ... 2^31 - 1).
//
// Every place that seeds or draws from the run's stream (keep this list whole: one draw more or
// less anywhere changes every later answer):
//   seeds  build_zobrist_table (core/zobrist.cpp): once at start-up, from -r or the clock
//   draws  build_zobrist_table: three per signature key, 2 x 7 x 64 keys (2,688 draws)
//          answer_setup (driver/driver.cpp): roller's 2 ... 11 draws before a black setup
//          shuffle_pieces (driver/driver.cpp): two per exchange of the default setup's letters
//          pick_setup (driver/setup.cpp): one, the line of a setup file
//          scramble (search/search.cpp): one per move of seeker's list in random play (-d 0)
//          chooser::root (random/roller.cpp): one per entry roller looks at
// Outside the programs, these seed it again to replay a case: bench/roller_bench.cpp (BM_choose),
// fuzz/setup_file.cpp, and the tests (tests/stream_test.cpp compares it with the C library).
#pragma once

#include <cstdint>

class random_stream {
public:
    // A stream that has not been seeded is the stream of seed 1, as in the C library.
    constexpr random_stream() { seed(1); }

    // srandom(seed).
    constexpr void seed(unsigned seed) {
        if (seed == 0) seed = 1;
        std::int32_t word = static_cast<std::int32_t>(seed);
        r_[0] = word;
        for (int i = 1; i < DEGREE; ++i) {
            // 16807 * word mod (2^31 - 1) without overflow; a seed above 2^31 - 1 is a negative
            // word here, and its products stay signed, as the C library has them.
            const std::int64_t hi = word / 127773;
            const std::int64_t lo = word % 127773;
            word = static_cast<std::int32_t>(16807 * lo - 2836 * hi);
            if (word < 0) word += 2147483647;
            r_[i] = word;
        }
        front_ = SEPARATION;
        rear_ = 0;
        for (int i = 0; i < 10 * DEGREE; ++i) draw();
    }

    // random() and rand(): the next number, 0 ... 2^31 - 1.
    constexpr int draw() {
        const std::uint32_t v = r_[front_] + r_[rear_];
        r_[front_] = v;
        front_ = front_ == DEGREE - 1 ? 0 : front_ + 1;
        rear_ = rear_ == DEGREE - 1 ? 0 : rear_ + 1;
        return static_cast<int>(v >> 1);
    }

private:
    static constexpr int DEGREE = 31;
    static constexpr int SEPARATION = 3;
    std::uint32_t r_[DEGREE] = {};
    int front_ = SEPARATION;  // r[i-31] of the next draw, which r[i] replaces
    int rear_ = 0;            // r[i-3]
};

// The run's stream: only through these two.
extern random_stream run_stream;
inline void stream_seed(unsigned seed) { run_stream.seed(seed); }
inline int stream_draw() { return run_stream.draw(); }
