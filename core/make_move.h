// Making a move: steps applied in order, trap captures after every step, the signature kept up
// to date incrementally, and the goal test.
#pragma once

#include "core/bitboard.h"
#include "core/position.h"
#include "core/zobrist.h"

// Moves one piece, then removes every piece left on a trap with no piece of its own colour
// beside it: white before black, traps from the highest square down. on_capture(c, typ, sq) is
// told of each removal in that order.
template <class OnCapture>
inline void apply_step(position *nxt, step_t s, OnCapture &&on_capture) {
    const u64 moved = bit(s.fsq) ^ bit(s.tsq);
    nxt->bd[s.col][s.typ] ^= moved;
    nxt->bd[s.col][0] ^= moved;
    nxt->signature ^= zobrist[s.col][s.typ][s.fsq] ^ zobrist[s.col][s.typ][s.tsq];
    for (int c = 0; c < 2; ++c) {
        u64 x = nxt->bd[c][0] & TRAP_SQUARES;
        while (x) {
            const int t = lix(x);
            const u64 ton = bit(t);
            x ^= ton;
            if (neighbors_of(ton) & nxt->bd[c][0]) continue;
            const int typ = type_of(nxt, c, t);
            nxt->bd[c][typ] ^= ton;
            nxt->bd[c][0] ^= ton;
            nxt->signature ^= zobrist[c][typ][t];
            on_capture(c, typ, t);
        }
    }
}

inline void apply_step(position *nxt, step_t s) {
    apply_step(nxt, s, [](int, int, int) {});
}

// 1 when a rabbit of colour ctm stands on its goal rank, else -1 when one of the other colour
// stands on its own, else 0.
inline int goal_test(const position *p, int ctm) {
    if (p->bd[ctm][1] & win_rank[ctm]) return 1;
    if (p->bd[ctm ^ 1][1] & win_rank[ctm ^ 1]) return -1;
    return 0;
}

// Fills *nxt with the position after mv played from *cur and returns the goal test seen from the
// side to move in cur. A pass only marks the turn as used up. The turn is never ended here:
// ply is copied and steps only grows. mv is taken by value: it may live inside *nxt (its
// last_move), which the first copy overwrites.
inline int make_move(const position *cur, position *nxt, move_t mv) {
    *nxt = *cur;
    if (mv.steps == 0) {
        nxt->steps = 4;
        return 0;
    }
    for (int i = 0; i < mv.steps; ++i) apply_step(nxt, mv.list[i]);
    nxt->steps += mv.steps;
    nxt->last_move = mv;
    nxt->his = cur;
    return goal_test(nxt, cur->ply & 1);
}
