// Making a move: steps applied in order, trap captures after every step, the signature kept up
// to date incrementally, and the goal test.
#pragma once

#include <bit>
#include <cstdint>

#include "core/bitboard.h"
#include "core/position.h"
#include "core/rules.h"
#include "core/zobrist.h"

namespace make_move_detail {

inline void move_piece(position *nxt, step_t s) {
    const u64 moved = bit(s.fsq) ^ bit(s.tsq);
    nxt->bd[s.col][s.typ] ^= moved;
    nxt->bd[s.col][0] ^= moved;
    nxt->signature ^= zobrist[s.col][s.typ][s.fsq] ^ zobrist[s.col][s.typ][s.tsq];
}

// Removes colour c's pieces standing on the squares of `traps` with no piece of their colour
// beside them, highest square first. No two traps touch, so one loss never changes whether
// another trap is guarded: the pieces to lose can all be found before any is removed.
template <class OnCapture>
inline void lose_unguarded(position *nxt, int c, u64 traps, OnCapture &&on_capture) {
    u64 x = unguarded_on(nxt->bd[c][0], traps);
    while (x) {
        const int t = lix(x);
        const u64 ton = bit(t);
        x ^= ton;
        const int typ = type_of(nxt, c, t);
        nxt->bd[c][typ] ^= ton;
        nxt->bd[c][0] ^= ton;
        nxt->signature ^= zobrist[c][typ][t];
        on_capture(c, typ, t);
    }
}

}  // namespace make_move_detail

// Moves one piece, then removes every piece left on a trap with no piece of its own colour
// beside it: white before black, traps from the highest square down. on_capture(c, typ, sq) is
// told of each removal in that order.
template <class OnCapture>
inline void apply_step(position *nxt, step_t s, OnCapture &&on_capture) {
    make_move_detail::move_piece(nxt, s);
    for (int c = 0; c < 2; ++c) make_move_detail::lose_unguarded(nxt, c, TRAP_SQUARES, on_capture);
}

inline void apply_step(position *nxt, step_t s) {
    apply_step(nxt, s, [](int, int, int) {});
}

// A position is well-formed when no square holds two pieces and each union board is the union
// of its colour's type boards, and settled when every piece on a trap has a piece of its colour
// beside it. Records of real games give well-formed positions; every position make_move makes
// from a well-formed one is well-formed and settled, since each step removes every piece left
// unguarded.
inline bool well_formed(const position *p) {
    if (p->bd[0][0] & p->bd[1][0]) return false;
    for (int c = 0; c < 2; ++c) {
        u64 all = 0;
        for (int t = 1; t <= 6; ++t) {
            if (all & p->bd[c][t]) return false;
            all |= p->bd[c][t];
        }
        if (all != p->bd[c][0]) return false;
    }
    return true;
}

inline bool settled(const position *p) {
    return well_formed(p) && unguarded_on(p->bd[0][0], TRAP_SQUARES) == 0 &&
           unguarded_on(p->bd[1][0], TRAP_SQUARES) == 0;
}

// apply_step for a well-formed, settled position (and so without a capture callback): the step
// can only lose pieces of the moving colour on a trap beside the square it leaves (the piece
// itself, arriving there, or one the moving piece was guarding). The same result as apply_step.
inline void apply_step_settled(position *nxt, step_t s) {
    make_move_detail::move_piece(nxt, s);
    make_move_detail::lose_unguarded(nxt, s.col, TRAPS_BESIDE.at[s.fsq], [](int, int, int) {});
}

namespace make_move_detail {

// What the step of step word w changes in the signature of a well-formed, settled position p
// under apply_step_settled; the piece it loses on a trap, if any, is added to *lost (at most one
// trap is beside the square left). The fields are read from the word as unsigned numbers: the
// same values as the bit-fields for every step of a real game, in fewer instructions.
inline u64 settled_step_change(const position *p, std::uint32_t w, u64 *lost) {
    const unsigned fsq = w & 0xFF, tsq = (w >> 8) & 0xFF, c = (w >> 20) & 1;
    const u64 *z = zobrist_row(w);
    u64 change = z[fsq] ^ z[tsq];
    const u64 gone = lost_by_settled_step(p->bd[c][0], fsq, tsq);
    if (gone != 0) {
        const int t = lix(gone);
        change ^=
            t == static_cast<int>(tsq) ? z[t] : zobrist[c][type_of(p, static_cast<int>(c), t)][t];
        *lost |= gone;
    }
    return change;
}

inline std::uint32_t word_of(step_t s) { return __builtin_bit_cast(std::uint32_t, s); }

}  // namespace make_move_detail

// The signature apply_step_settled would give *p for step s, found without making the step.
inline u64 signature_after_settled(const position *p, step_t s) {
    u64 lost = 0;
    return p->signature ^
           make_move_detail::settled_step_change(p, make_move_detail::word_of(s), &lost);
}

// The signature make_move_settled would give a unit from the well-formed, settled position *p,
// found without making it; the pieces it loses on traps are put in *lost. A unit is one step, or
// the two steps of a push or pull, which move pieces of different colours: the second step then
// meets the boards of its colour as they were in *p (see is_unit).
inline u64 unit_signature_settled(const position *p, const move_t &unit, u64 *lost) {
    using make_move_detail::settled_step_change, make_move_detail::word_of;
    *lost = 0;
    u64 sig = p->signature ^ settled_step_change(p, word_of(unit.list[0]), lost);
    if (unit.steps == 2) sig ^= settled_step_change(p, word_of(unit.list[1]), lost);
    return sig;
}

// Whether unit_signature_settled applies to mv: one step, or two of different colours.
inline bool is_unit(const move_t &mv) {
    return mv.steps == 1 || (mv.steps == 2 && mv.list[0].col != mv.list[1].col);
}

namespace detail {

template <bool Settled>
inline int make_move_with(const position *cur, position *nxt, const move_t &mv) {
    *nxt = *cur;
    if (mv.steps == 0) {
        nxt->steps = 4;
        return 0;
    }
    for (int i = 0; i < mv.steps; ++i) {
        if constexpr (Settled)
            apply_step_settled(nxt, mv.list[i]);
        else
            apply_step(nxt, mv.list[i]);
    }
    nxt->steps += mv.steps;
    nxt->last_move = mv;
    nxt->his = cur;
    return goal_test(nxt, cur->ply & 1);
}

}  // namespace detail

// Fills *nxt with the position after mv played from *cur and returns the goal test seen from the
// side to move in cur. A pass only marks the turn as used up. The turn is never ended here:
// ply is copied and steps only grows. mv is taken by value: it may live inside *nxt (its
// last_move), which the first copy overwrites.
inline int make_move(const position *cur, position *nxt, move_t mv) {
    return detail::make_move_with<false>(cur, nxt, mv);
}

// make_move from a well-formed, settled position (any position make_move made from a
// well-formed one): the same result, with the cheaper trap test of apply_step_settled.
inline int make_move_settled(const position *cur, position *nxt, move_t mv) {
    return detail::make_move_with<true>(cur, nxt, mv);
}
