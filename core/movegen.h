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
//
// The generators run at every node of the step search, so they live here to be expanded where
// they are called.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/bitboard.h"
#include "core/position.h"
#include "core/rules.h"
#include "core/types.h"

constexpr int MAX_UNITS = 256;

enum class gen_form { unit, turn };

// One pass entry when the turn has taken one to three steps.
int gen_pass_step(const position *p, std::span<move_t> out);

// A step as the 32-bit word it occupies: fsq in bits 0-7, tsq in bits 8-15, typ in bits 16-19,
// col in bits 20-21 (the bit-fields of step_t, lowest first). Building the word once per piece
// and adding the destination is cheaper than filling four bit-fields per entry.
constexpr std::uint32_t step_word(int fsq, int tsq, int typ, int col) {
    return static_cast<std::uint32_t>(fsq) | static_cast<std::uint32_t>(tsq) << 8 |
           static_cast<std::uint32_t>(typ) << 16 | static_cast<std::uint32_t>(col) << 20;
}
inline step_t word_step(std::uint32_t w) { return std::bit_cast<step_t>(w); }

namespace movegen_detail {

// Where a step word keeps its destination square.
constexpr std::uint32_t TSQ_ONE = 1u << 8;

// Writes the new steps into entry e in the requested form.
template <gen_form F>
inline void put(move_t &e, const position *p, std::uint32_t a) {
    if constexpr (F == gen_form::unit) {
        // steps = 1 and list[0] = a in one store: they are the first eight bytes of the entry.
        const u64 v = 1u | static_cast<u64>(a) << 32;
        std::memcpy(&e, &v, sizeof v);
    } else {
        e = p->last_move;
        e.list[e.steps] = word_step(a);
        e.steps += 1;
    }
}

template <gen_form F>
inline void put(move_t &e, const position *p, std::uint32_t a, std::uint32_t b) {
    if constexpr (F == gen_form::unit) {
        const u64 v = 2u | static_cast<u64>(a) << 32;
        std::memcpy(&e, &v, sizeof v);
        e.list[1] = word_step(b);
    } else {
        e = p->last_move;
        e.list[e.steps] = word_step(a);
        e.list[e.steps + 1] = word_step(b);
        e.steps += 2;
    }
}

// In the turn form a generator adds nothing once `room` more steps no longer fit.
template <gen_form F>
inline bool no_room(const position *p, int room) {
    if constexpr (F == gen_form::unit) {
        return false;
    } else {
        return p->steps > 4 - room || p->last_move.steps > 4 - room;
    }
}

// The single steps. With Scratch, a piece with room for all four of its directions in the list
// writes an entry for each and keeps those whose square is free: no branch per destination, but
// entries past the returned count may be overwritten (within out).
template <gen_form F, bool Scratch>
inline int one_steps(const position *p, std::span<move_t> out) {
    if (no_room<F>(p, 1)) return 0;
    const int ctm = p->ply & 1, opp = ctm ^ 1;
    const u64 mt = ~(p->bd[0][0] | p->bd[1][0]);
    const size_t cap = out.size();
    u64 stronger = p->bd[opp][0];
    size_t lc = 0;
    for (int typ = 1; typ <= 6; ++typ) {
        stronger &= ~p->bd[opp][typ];
        u64 pm = unfrozen(p, ctm, typ, stronger);
        while (pm) {
            const int fsq = lix(pm);
            pm ^= bit(fsq);
            const u64 pot = move_offset[ctm][typ][fsq] & mt;
            const std::uint32_t from = step_word(fsq, fsq, typ, ctm);
            if (Scratch && cap - lc >= 4) {
                // Destinations from the highest square down: toward rank 1 (+8), toward file h
                // (+1), toward file a (-1), toward rank 8 (-8). A square off the board or across
                // an edge wraps to one that is never a neighbour, so its bit in pot is 0.
                put<F>(out[lc], p, from + 8 * TSQ_ONE);
                lc += (pot >> ((fsq + 8) & 63)) & 1;
                put<F>(out[lc], p, from + TSQ_ONE);
                lc += (pot >> ((fsq + 1) & 63)) & 1;
                put<F>(out[lc], p, from - TSQ_ONE);
                lc += (pot >> ((fsq - 1) & 63)) & 1;
                put<F>(out[lc], p, from - 8 * TSQ_ONE);
                lc += (pot >> ((fsq - 8) & 63)) & 1;
                continue;
            }
            for (u64 dst = pot; dst;) {
                const int tsq = lix(dst);
                dst ^= bit(tsq);
                if (lc == cap) return static_cast<int>(lc);
                put<F>(out[lc++], p, step_word(fsq, tsq, typ, ctm));
            }
        }
    }
    return static_cast<int>(lc);
}

// Shared walk of pushes and pulls: for every unfrozen piece of type 2..6, every adjacent weaker
// enemy, and every destination, calls emit(fsq, tsq, pto, typ); stops when emit returns false.
template <bool Push, class Emit>
inline void walk_two_step(const position *p, Emit &&emit) {
    const int ctm = p->ply & 1, opp = ctm ^ 1;
    const u64 mt = ~(p->bd[0][0] | p->bd[1][0]);
    u64 stronger = p->bd[opp][0] & ~p->bd[opp][1];
    u64 victims = 0;
    for (int typ = 2; typ <= 6; ++typ) {
        stronger &= ~p->bd[opp][typ];
        victims |= p->bd[opp][typ - 1];
        // Only pieces with a victim beside them act: the others would find none.
        u64 pm = unfrozen(p, ctm, typ, stronger) & neighbors_of(victims);
        while (pm) {
            const int fsq = lix(pm);
            pm ^= bit(fsq);
            u64 vsl = move_offset[ctm][typ][fsq] & victims;
            while (vsl) {
                const int tsq = lix(vsl);
                vsl ^= bit(tsq);
                // A push sends the victim to an empty neighbour of its own square; a pull sends
                // the puller to an empty neighbour of the puller's square.
                u64 ptobb = move_offset[0][2][Push ? tsq : fsq] & mt;
                while (ptobb) {
                    const int pto = lix(ptobb);
                    ptobb ^= bit(pto);
                    if (!emit(fsq, tsq, pto, typ)) return;
                }
            }
        }
    }
}

template <gen_form F>
inline int pushes(const position *p, std::span<move_t> out) {
    if (no_room<F>(p, 2)) return 0;
    const int ctm = p->ply & 1, opp = ctm ^ 1;
    size_t lc = 0;
    walk_two_step<true>(p, [&](int fsq, int tsq, int pto, int typ) {
        if (lc == out.size()) return false;
        put<F>(out[lc++], p, step_word(tsq, pto, type_of(p, opp, tsq), opp),
               step_word(fsq, tsq, typ, ctm));
        return true;
    });
    return static_cast<int>(lc);
}

template <gen_form F>
inline int pulls(const position *p, std::span<move_t> out) {
    if (no_room<F>(p, 2)) return 0;
    const int ctm = p->ply & 1, opp = ctm ^ 1;
    size_t lc = 0;
    walk_two_step<false>(p, [&](int fsq, int tsq, int pto, int typ) {
        if (lc == out.size()) return false;
        put<F>(out[lc++], p, step_word(fsq, pto, typ, ctm),
               step_word(tsq, fsq, type_of(p, opp, tsq), opp));
        return true;
    });
    return static_cast<int>(lc);
}

}  // namespace movegen_detail

template <gen_form F = gen_form::unit>
inline int gen_one_step(const position *p, std::span<move_t> out) {
    return movegen_detail::one_steps<F, false>(p, out);
}

template <gen_form F = gen_form::unit>
inline int gen_push_moves(const position *p, std::span<move_t> out) {
    return movegen_detail::pushes<F>(p, out);
}

template <gen_form F = gen_form::unit>
inline int gen_pull_moves(const position *p, std::span<move_t> out) {
    return movegen_detail::pulls<F>(p, out);
}

// The step search's list for one node: pushes, then pulls (only with two_step), then single
// steps, in the unit form; the same entries, up to the same truncation at out.size(), as the
// three generators called in that order. Entries of out past the returned count may be
// overwritten.
inline int gen_search_units(const position *p, std::span<move_t> out, bool two_step) {
    int n = 0;
    if (two_step) {
        n += movegen_detail::pushes<gen_form::unit>(p, out);
        n += movegen_detail::pulls<gen_form::unit>(p, out.subspan(static_cast<size_t>(n)));
    }
    n += movegen_detail::one_steps<gen_form::unit, true>(p, out.subspan(static_cast<size_t>(n)));
    return n;
}

// Whether gen_search_units on a list of MAX_UNITS entries certainly writes every unit of p, none
// cut off by the end of the list: true when the union boards agree with the type boards and the
// side to move has few enough pieces that 4 single steps a piece and, for each piece that can
// push, 4 victims with 3 pushes and 3 pulls each, fit. Every position of a real game passes
// (16 pieces, 8 of them pushers: exactly MAX_UNITS).
inline bool search_units_fit(const position *p, bool two_step) {
    u64 all[2] = {0, 0};
    int pieces = 0, pushers = 0;
    const int ctm = p->ply & 1;
    for (int c = 0; c < 2; ++c)
        for (int t = 1; t <= 6; ++t) all[c] |= p->bd[c][t];
    if (all[0] != p->bd[0][0] || all[1] != p->bd[1][0]) return false;
    for (int t = 1; t <= 6; ++t) {
        const int n = bit_count(p->bd[ctm][t]);
        pieces += n;
        if (t >= 2) pushers += n;
    }
    return 4 * pieces + (two_step ? 24 * pushers : 0) <= MAX_UNITS;
}

// Whether the list gen_search_units(p, ..., two_step) makes holds a move equal to m (the same
// steps, each with the same squares, type and colour), found from the rules instead of the list.
inline bool search_units_hold(const position *p, const move_t &m, bool two_step) {
    const int ctm = p->ply & 1, opp = ctm ^ 1;
    const u64 mt = ~(p->bd[0][0] | p->bd[1][0]);
    auto on_board = [](int sq) { return sq >= 0 && sq < 64; };
    if (m.steps == 1) {
        const step_t s = m.list[0];
        if (s.col != ctm || s.typ < 1 || s.typ > 6 || !on_board(s.fsq) || !on_board(s.tsq))
            return false;
        u64 stronger = p->bd[opp][0];
        for (int t = 1; t <= s.typ; ++t) stronger &= ~p->bd[opp][t];
        return (unfrozen(p, ctm, s.typ, stronger) & bit(s.fsq)) != 0 &&
               (move_offset[ctm][s.typ][s.fsq] & mt & bit(s.tsq)) != 0;
    }
    if (m.steps != 2 || !two_step) return false;
    // A push moves the victim first, then the pusher onto its square; a pull moves the puller
    // first, then the victim onto the puller's square.
    const step_t a = m.list[0], b = m.list[1];
    int fsq, tsq, pto, typ, vtyp, around;
    if (a.col == opp && b.col == ctm && a.fsq == b.tsq) {
        fsq = b.fsq, tsq = b.tsq, pto = a.tsq, typ = b.typ, vtyp = a.typ, around = tsq;
    } else if (a.col == ctm && b.col == opp && b.tsq == a.fsq) {
        fsq = a.fsq, tsq = b.fsq, pto = a.tsq, typ = a.typ, vtyp = b.typ, around = fsq;
    } else {
        return false;
    }
    if (typ < 2 || typ > 6 || !on_board(fsq) || !on_board(tsq) || !on_board(pto)) return false;
    u64 stronger = p->bd[opp][0] & ~p->bd[opp][1];
    u64 victims = 0;
    for (int t = 2; t <= typ; ++t) {
        stronger &= ~p->bd[opp][t];
        victims |= p->bd[opp][t - 1];
    }
    return (unfrozen(p, ctm, typ, stronger) & bit(fsq)) != 0 &&
           (move_offset[ctm][typ][fsq] & victims & bit(tsq)) != 0 &&
           (move_offset[0][2][around] & mt & bit(pto)) != 0 && vtyp == type_of(p, opp, tsq);
}

// The first entry gen_search_units would write, without the others; false when it writes none.
// Found on whole boards: the first push in the generators' order, else the first pull, else the
// first single step.
inline bool first_search_unit(const position *p, move_t *first, bool two_step) {
    using movegen_detail::put;
    const int ctm = p->ply & 1, opp = ctm ^ 1;
    const u64 mt = ~(p->bd[0][0] | p->bd[1][0]);
    const u64 friends = neighbors_of(p->bd[ctm][0]);
    if (two_step) {
        u64 stronger = p->bd[opp][0] & ~p->bd[opp][1];
        u64 victims = 0, pull_victims = 0;
        int pull_typ = 0, pull_from = 0;
        const u64 beside_empty = neighbors_of(mt);
        for (int typ = 2; typ <= 6; ++typ) {
            stronger &= ~p->bd[opp][typ];
            victims |= p->bd[opp][typ - 1];
            const u64 pm =
                p->bd[ctm][typ] & (friends | ~neighbors_of(stronger)) & neighbors_of(victims);
            if (pm == 0) continue;
            // A push needs an empty square beside the victim.
            for (u64 from = pm; from;) {
                const int fsq = lix(from);
                from ^= bit(fsq);
                for (u64 vsl = move_offset[ctm][typ][fsq] & victims; vsl;) {
                    const int tsq = lix(vsl);
                    vsl ^= bit(tsq);
                    const u64 ptobb = move_offset[0][2][tsq] & mt;
                    if (ptobb == 0) continue;
                    put<gen_form::unit>(*first, p,
                                        step_word(tsq, lix(ptobb), type_of(p, opp, tsq), opp),
                                        step_word(fsq, tsq, typ, ctm));
                    return true;
                }
            }
            // A pull needs an empty square beside the puller; the first one counts only when
            // no push exists at all.
            if (pull_typ == 0 && (pm & beside_empty) != 0) {
                pull_typ = typ;
                pull_from = lix(pm & beside_empty);
                pull_victims = victims;
            }
        }
        if (pull_typ != 0) {
            const int fsq = pull_from;
            const int tsq = lix(move_offset[ctm][pull_typ][fsq] & pull_victims);
            const int pto = lix(move_offset[0][2][fsq] & mt);
            put<gen_form::unit>(*first, p, step_word(fsq, pto, pull_typ, ctm),
                                step_word(tsq, fsq, type_of(p, opp, tsq), opp));
            return true;
        }
    }
    u64 stronger = p->bd[opp][0];
    for (int typ = 1; typ <= 6; ++typ) {
        stronger &= ~p->bd[opp][typ];
        for (u64 pm = p->bd[ctm][typ] & (friends | ~neighbors_of(stronger)); pm;) {
            const int fsq = lix(pm);
            pm ^= bit(fsq);
            const u64 pot = move_offset[ctm][typ][fsq] & mt;
            if (pot == 0) continue;
            put<gen_form::unit>(*first, p, step_word(fsq, lix(pot), typ, ctm));
            return true;
        }
    }
    return false;
}
