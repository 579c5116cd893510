// Position signatures and the single pseudo-random stream.
#pragma once

#include "core/types.h"

// Keys per colour, type 0 ... 6 and square. A colour's rows are spaced as a step word packs
// type and colour (ZOBRIST_TYPES rows apart, rows 7 ... 15 unused), so a step's keys are found
// from the word's type and colour bits as they stand: zobrist_row(w).
constexpr int ZOBRIST_TYPES = 16;
extern u64 zobrist[2][ZOBRIST_TYPES][64];

// The 64 keys of the piece a step word moves (colour 0 or 1, type 1 ... 6).
// The table is read as one flat run of keys: the offset crosses colour and type rows.
inline const u64 *zobrist_row(std::uint32_t w) {
    return reinterpret_cast<const u64 *>(&zobrist) + ((w >> 10) & 0x7C0);
}

// Seeds the run's stream (core/stream.h; from seed, or from the clock when seed is 0) and draws
// the keys. Every later draw of the run continues this stream.
void build_zobrist_table(unsigned seed);

u64 compute_signature(const position *p);
