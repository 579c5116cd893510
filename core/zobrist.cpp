/*
 * Fills the key table from the random stream and computes a placement's signature from scratch, as
 * the XOR of its pieces' keys, so the table must be built first.
 */
#include "core/zobrist.h"

#include "core/bitboard.h"
#include "core/clock.h"
#include "core/stream.h"

u64 zobrist[2][ZOBRIST_TYPES][64];

void build_zobrist_table(unsigned seed) {
    stream_seed(seed != 0 ? seed : static_cast<unsigned>(wall_time()));
    // Type 0 is drawn too: the search uses zobrist[0][0][n] for "n steps taken in the turn".
    for (auto &colour : zobrist)
        for (int t = 0; t <= 6; ++t)
            for (u64 &key : colour[t]) {
                // Separate statements fix the order of the three draws; within one expression the
                // compiler could reorder them and change the keys a seed gives.
                u64 r1 = static_cast<u64>(stream_draw());
                u64 r2 = static_cast<u64>(stream_draw());
                u64 r3 = static_cast<u64>(stream_draw());
                key = (r1 << 40) ^ (r2 << 20) ^ r3;
            }
}

u64 compute_signature(const position *p) {
    u64 s = 0;
    for (int c = 0; c < 2; ++c)
        for (int t = 1; t <= 6; ++t)
            for_each_square(p->bd[c][t], [&](int sq) { s ^= zobrist[c][t][sq]; });
    return s;
}
