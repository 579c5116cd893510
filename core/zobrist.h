// Position signatures and the single pseudo-random stream.
#pragma once

#include "core/types.h"

extern u64 zobrist[2][7][64];

// Seeds the C library's stream (from seed, or from the clock when seed is 0) and draws the keys.
// Every later rand() of the run continues this stream.
void build_zobrist_table(unsigned seed);

u64 compute_signature(const position *p);
