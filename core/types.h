// The position record and the step, move and variation types shared by both programs.
#pragma once

#include <cstdint>

using u64 = std::uint64_t;

struct trans_t;  // a duplicate-table entry of the step search

// One step of one piece. Packed, from the least significant bit up, into one 32-bit word.
struct step_t {
    int fsq : 8;  // square the piece leaves
    int tsq : 8;  // square the piece enters
    int typ : 4;  // type of the moving piece, 1 (rabbit) ... 6 (elephant)
    int col : 2;  // colour of the moving piece; in a push or pull one step moves an enemy piece
};
static_assert(sizeof(step_t) == 4);

// A move of up to four steps, in the order they are carried out. Zero steps is a pass.
struct move_t {
    int steps;
    step_t list[4];
};

// A principal variation: the move to play first at index 0.
struct pv_t {
    int count;
    move_t pv[32];
};

// One position of a history chain. Successors are made by copying the whole record.
struct position {
    u64 bd[2][7];         // bd[c][t]: colour c's pieces of type t; bd[c][0] the union of them
    u64 signature;        // Zobrist signature of the placement only
    const position *his;  // the position this one was made from; not owned
    int ply;              // turns played since the setups; ply & 1 is the side to move
    int steps;            // steps already taken in the current turn
    move_t last_move;     // the move that made this position from his
    trans_t *trans;       // the duplicate table in use for this turn; not owned
};

constexpr int WHITE = 0;
constexpr int BLACK = 1;
