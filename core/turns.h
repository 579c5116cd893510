// Reading a turn's steps as units: which prefixes of a list of steps can be read, in order, as
// single steps, pushes and pulls that the generators make. The referee judges an answer with it
// and the bots' driver warns about a record's move line with it, so both read a turn alike.
#pragma once

#include <span>

#include "core/types.h"

// Room for the units of any placement: a piece with e empty and v weaker enemy neighbours
// (e + v <= 4) has at most e single steps, 3v pushes and ev pulls, never more than 13, and a
// side has at most 64 pieces.
constexpr int UNITS_ANY_PLACEMENT = 1024;

// The units of the side to move in p, pushes, then pulls, then single steps; out must hold
// UNITS_ANY_PLACEMENT entries for a position no real game reaches.
int units_of(const position *p, std::span<move_t> out);

// reach[i], for i = 0 ... steps.size(), tells whether steps[0], ..., steps[i - 1] can be read as
// a sequence of units of the side to move, each unit generated from the board the earlier steps
// leave. states[i] is that board: the position before the turn with steps[0 .. i) carried out
// (captures made). reach holds steps.size() + 1 entries and
// states at least steps.size().
void unit_reach(std::span<const position> states, std::span<const step_t> steps,
                std::span<bool> reach);

// Whether the whole of m reads as units from p (a pass never does).
bool reads_as_units(const position *p, const move_t &m);
