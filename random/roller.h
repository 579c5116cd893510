// roller's move chooser: every distinct one-turn move, filters, a random choice.
#pragma once

#include "core/types.h"

namespace roller {

extern int nopass;      // -np: only moves of the greatest step count
extern int notrap;      // -xn: avoid moves that capture anything
extern int noselftrap;  // -xs: avoid moves that lose an own piece
extern int advrabbit;   // -ar: prefer moves that advance a rabbit

// Chooses the move: a variation of one whole move, or an empty one when there is none.
pv_t begin_search(position *p);

}  // namespace roller
