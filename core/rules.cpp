#include "core/rules.h"

u64 move_offset[2][7][64];

void build_move_offsets() {
    for (int sq = 0; sq < 64; ++sq) {
        u64 x = bit(sq);
        u64 sideways = ((x & NOT_FILE_A) >> 1) | ((x & NOT_FILE_H) << 1);
        move_offset[WHITE][1][sq] = sideways | (x >> 8);
        move_offset[BLACK][1][sq] = sideways | (x << 8);
        for (int c = 0; c < 2; ++c)
            for (int t = 2; t <= 6; ++t) move_offset[c][t][sq] = neighbors_of(x);
    }
}
