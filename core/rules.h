// The rules of the game, each written once: the traps and what they capture, freezing, the
// directions a piece may step in (a rabbit never steps back), the goal and elimination. The move
// generators, the move maker, the random mover, the referee and the viewer all use these, so a
// rule changes in one place. They are inline one-liners where the search runs them at every node.
#pragma once

#include "core/bitboard.h"
#include "core/position.h"
#include "core/types.h"

// ---- Traps ----------------------------------------------------------------------------------

constexpr u64 TRAP_SQUARES = 0x0000240000240000ull;  // c6, f6, c3, f3

// The trap squares beside each square. No square touches two traps.
constexpr auto TRAPS_BESIDE = [] {
    struct table {
        u64 at[64];
    } t{};
    for (int sq = 0; sq < 64; ++sq) t.at[sq] = neighbors_of(bit(sq)) & TRAP_SQUARES;
    return t;
}();

// The pieces of `own` (one colour's union board) standing on a square of `traps` with no piece
// of `own` beside them: the ones a trap captures. The traps stand on files c and f, so the
// neighbours of a trap square need no edge masks.
constexpr u64 unguarded_on(u64 own, u64 traps) {
    const u64 x = own & traps;
    if (x == 0) return 0;
    return x & ~((own << 1) | (own >> 1) | (own << 8) | (own >> 8));
}

// ---- Freezing -------------------------------------------------------------------------------

// The squares of colour col's pieces of type typ that are not frozen, given `stronger`, the enemy
// pieces stronger than typ: a piece next to a stronger enemy piece with no friendly piece beside
// it cannot act.
inline u64 unfrozen(const position *p, int col, int typ, u64 stronger) {
    const u64 good_squares = neighbors_of(p->bd[col][0]) | ~neighbors_of(stronger);
    return p->bd[col][typ] & good_squares;
}

// The enemy pieces (colour col ^ 1) stronger than a piece of type typ.
inline u64 stronger_enemies(const position *p, int col, int typ) {
    u64 stronger = 0;
    for (int t = typ + 1; t <= 6; ++t) stronger |= p->bd[col ^ 1][t];
    return stronger;
}

// Whether colour col's piece on sq is frozen (the square-by-square form of unfrozen).
inline bool frozen(const position *p, int col, int sq) {
    const int typ = type_of(p, col, sq);
    return typ != 0 && (unfrozen(p, col, typ, stronger_enemies(p, col, typ)) & bit(sq)) == 0;
}

// ---- Directions -----------------------------------------------------------------------------

// move_offset[c][t][sq]: the squares colour c's piece of type t on sq may step to on an empty
// board. Every piece steps north, south, east and west, but a rabbit never steps back (toward
// its own home rank). Filled by build_move_offsets.
extern u64 move_offset[2][7][64];

void build_move_offsets();

// ---- Goal and elimination -------------------------------------------------------------------

// The goal rank of each colour.
constexpr u64 win_rank[2] = {0x00000000000000FFull, 0xFF00000000000000ull};

// Whether a rabbit of colour col stands on its goal rank.
inline bool rabbit_on_goal(const position *p, int col) {
    return (p->bd[col][1] & win_rank[col]) != 0;
}

// Whether colour col has no rabbits left (the game is lost by elimination).
inline bool out_of_rabbits(const position *p, int col) { return p->bd[col][1] == 0; }

// 1 when a rabbit of colour ctm stands on its goal rank, else -1 when one of the other colour
// stands on its own, else 0.
inline int goal_test(const position *p, int ctm) {
    if (((p->bd[0][1] & win_rank[0]) | (p->bd[1][1] & win_rank[1])) == 0) return 0;
    if (rabbit_on_goal(p, ctm)) return 1;
    if (rabbit_on_goal(p, ctm ^ 1)) return -1;
    return 0;
}
