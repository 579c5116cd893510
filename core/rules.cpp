/*
 * Fills move_offset from the stepping rules; it is all zeros until build_move_offsets runs, so
 * push_destinations and pull_destinations would find nothing.
 */
#include "core/rules.h"

u64 move_offset[2][7][64];

void build_move_offsets() {
    for (int c = 0; c < 2; ++c)
        for (int t = 1; t <= 6; ++t)
            for (int sq = 0; sq < 64; ++sq) {
                u64 to = 0;
                for (const int delta : STEP_DELTAS)
                    if (may_step(c, t, delta)) to |= shifted(bit(sq), delta);
                move_offset[c][t][sq] = to;
            }
}
