// Step generation: every single step, push and pull of the side to move.
//
// Each generator writes into a list the caller owns, from its first entry on, and returns how
// many entries it wrote. It never writes past out.size(): what does not fit is left out.
//
// Capacity bound: with at most the sixteen pieces a side of a real game (eight of them able to
// push or pull) a position yields at most 64 single steps and, for each of at most 32 pairs of an
// acting piece and an adjacent weaker enemy, at most three pushes and three pulls: 256 entries
// from all three generators together (MAX_UNITS). A list of MAX_UNITS entries therefore never
// loses a move of a real game.
//
// Two output forms share one body:
//  - gen_form::unit (the step search): each entry is the new step, or the two steps of a push or
//    pull, on its own;
//  - gen_form::turn (the random mover): each entry is a copy of p->last_move, the turn so far,
//    with the new steps appended; nothing is written once the turn has no room for them.
#pragma once

#include <span>

#include "core/types.h"

constexpr int MAX_UNITS = 256;

enum class gen_form { unit, turn };

extern u64 move_offset[2][7][64];

void build_move_offsets();

template <gen_form F = gen_form::unit>
int gen_one_step(const position *p, std::span<move_t> out);
template <gen_form F = gen_form::unit>
int gen_push_moves(const position *p, std::span<move_t> out);
template <gen_form F = gen_form::unit>
int gen_pull_moves(const position *p, std::span<move_t> out);

// One pass entry when the turn has taken one to three steps.
int gen_pass_step(const position *p, std::span<move_t> out);
