// The step search's fast paths over the board core: the list of one node made in one pass, the
// test that a move (the killer) is in that list, and the list's first unit, all without making
// the list. The list is a visitor of the board core's one walk (walk_units in core/movegen.h),
// so it follows the generators' order by construction; the first unit follows it by hand, for
// speed, and is checked against it by the fast paths test.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#ifdef __BMI2__
#include <immintrin.h>
#endif

#include "core/bitboard.h"
#include "core/movegen.h"
#include "core/position.h"
#include "core/rules.h"
#include "core/types.h"

namespace fast_paths_detail {

// Which of the four squares beside fsq are in b (a set of squares beside fsq), as bits 3 ... 0
// for the steps of STEP_DELTAS (+8, +1, -1, -8). Turned so that fsq - 8 is bit 0, those squares
// are bits 16, 9, 7 and 0.
inline unsigned beside_bits(u64 b, int fsq) {
    const u64 r = std::rotr(b, (fsq - 8) & 63);
#ifdef __BMI2__
    return static_cast<unsigned>(_pext_u64(r, 0x10281));
#else
    return static_cast<unsigned>((r & 1) | ((r >> 6) & 2) | ((r >> 7) & 4) | ((r >> 13) & 8));
#endif
}

// SINGLE_STEPS.add[m]: for the squares of beside_bits value m, what each step, in the order of
// STEP_DELTAS, adds to the first eight bytes of a unit whose step goes from its square to the
// same square: the change of its destination (bits 8-15 of the step word, which lies
// UNIT_HEAD_STEP_SHIFT bits up there).
// Entries past the steps of m add nothing.
constexpr auto SINGLE_STEPS = [] {
    struct table {
        u64 add[16][4];
    } t{};
    for (unsigned m = 0; m < 16; ++m) {
        int n = 0;
        for (int d = 0; d < 4; ++d)
            if (m & (8u >> d))
                t.add[m][n++] = static_cast<u64>(static_cast<std::int64_t>(STEP_DELTAS[d])
                                                 << (UNIT_HEAD_STEP_SHIFT + 8));
    }
    return t;
}();

}  // namespace fast_paths_detail

// The step search's list for one node: pushes, then pulls (only with two_step), then single
// steps, in the unit form; the same entries, up to the same truncation at out.size(), as the
// three generators called in that order. Entries of out past the returned count may be
// overwritten.
inline int gen_search_units(const position *p, std::span<move_t> out, bool two_step) {
    // A piece with room for all four of its directions in the list writes four entries, its
    // steps first, and counts its steps: no branch per destination.
    struct writer : unit_writer {
        using unit_writer::unit_writer;
        bool single_steps(int typ, int fsq, u64 dests) {
            using fast_paths_detail::SINGLE_STEPS, fast_paths_detail::beside_bits;
            if (out.size() - count < 4) return unit_writer::single_steps(typ, fsq, dests);
            const unsigned m = beside_bits(dests, fsq);
            // steps = 1 and list[0] in one store, as put_unit writes them.
            const u64 in_place = unit_head(1, step_word(fsq, fsq, typ, ctm));
            for (int i = 0; i < 4; ++i) {
                const u64 v = in_place + SINGLE_STEPS.add[m][i];
                std::memcpy(&out[count + static_cast<size_t>(i)], &v, sizeof v);
            }
            count += static_cast<size_t>(std::popcount(m));
            return true;
        }
    } w{p, out};
    walk_units<unit_order::search>(p, true, two_step, w);
    return static_cast<int>(w.count);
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
        return (unfrozen(p, ctm, s.typ, stronger_enemies(p, ctm, s.typ)) & bit(s.fsq)) != 0 &&
               (move_offset[ctm][s.typ][s.fsq] & mt & bit(s.tsq)) != 0;
    }
    if (m.steps != 2 || !two_step) return false;
    // Read as a push (the victim steps first, the pusher onto its square) or a pull (the puller
    // steps first, the victim onto its square), then made again from the rules and compared.
    const step_t a = m.list[0], b = m.list[1];
    bool push;
    int fsq, tsq, pto, typ;
    if (a.col == opp && b.col == ctm && a.fsq == b.tsq) {
        push = true, fsq = b.fsq, tsq = b.tsq, pto = a.tsq, typ = b.typ;
    } else if (a.col == ctm && b.col == opp && b.tsq == a.fsq) {
        push = false, fsq = a.fsq, tsq = b.fsq, pto = a.tsq, typ = a.typ;
    } else {
        return false;
    }
    if (typ < 2 || typ > 6 || !on_board(fsq) || !on_board(tsq) || !on_board(pto)) return false;
    u64 stronger = stronger_enemies_next(p->bd[opp][0], p->bd[opp], 1);
    u64 victims = 0;
    for (int t = 2; t <= typ; ++t) {
        stronger = stronger_enemies_next(stronger, p->bd[opp], t);
        victims = weaker_enemies_next(victims, p->bd[opp], t);
    }
    if ((unfrozen(p, ctm, typ, stronger) & bit(fsq)) == 0 ||
        (move_offset[ctm][typ][fsq] & victims & bit(tsq)) == 0)
        return false;
    const u64 dests = push ? push_destinations(mt, tsq) : pull_destinations(mt, fsq);
    if ((dests & bit(pto)) == 0) return false;
    const int vtyp = type_of(p, opp, tsq);
    const step_pair made = push ? push_steps(ctm, typ, fsq, vtyp, tsq, pto)
                                : pull_steps(ctm, typ, fsq, vtyp, tsq, pto);
    return steps_equal(a, word_step(made.first)) && steps_equal(b, word_step(made.second));
}

// The first entry gen_search_units would write, without the others; false when it writes none.
// Found on whole boards in one pass over the types: the first push in the walk's order, else the
// first pull, else the first single step. It follows the walk's order by hand (a visitor of the
// walk costs the search more, as the pulls would need a second pass over the types); the fast
// paths test checks it against the walk on many positions.
inline bool first_search_unit(const position *p, move_t *first, bool two_step) {
    const int ctm = p->ply & 1, opp = ctm ^ 1;
    const u64 empty = ~(p->bd[0][0] | p->bd[1][0]);
    const u64 friends = neighbors_of(p->bd[ctm][0]);
    if (two_step) {
        u64 stronger = stronger_enemies_next(p->bd[opp][0], p->bd[opp], 1);
        u64 victims = 0, pull_victims = 0;
        int pull_typ = 0, pull_from = 0;
        const u64 beside_empty = neighbors_of(empty);
        for (int typ = 2; typ <= 6; ++typ) {
            stronger = stronger_enemies_next(stronger, p->bd[opp], typ);
            victims = weaker_enemies_next(victims, p->bd[opp], typ);
            const u64 pm =
                p->bd[ctm][typ] & unfrozen_squares(friends, stronger) & neighbors_of(victims);
            if (pm == 0) continue;
            for (u64 from = pm; from;) {
                const int fsq = lix(from);
                from ^= bit(fsq);
                for (u64 vsl = move_offset[ctm][typ][fsq] & victims; vsl;) {
                    const int tsq = lix(vsl);
                    vsl ^= bit(tsq);
                    const u64 dests = push_destinations(empty, tsq);
                    if (dests == 0) continue;
                    put_unit(*first,
                             push_steps(ctm, typ, fsq, type_of(p, opp, tsq), tsq, lix(dests)));
                    return true;
                }
            }
            // The first puller with an empty square beside it counts only when no push exists
            // at all.
            if (pull_typ == 0 && (pm & beside_empty) != 0) {
                pull_typ = typ;
                pull_from = lix(pm & beside_empty);
                pull_victims = victims;
            }
        }
        if (pull_typ != 0) {
            const int fsq = pull_from;
            const int tsq = lix(move_offset[ctm][pull_typ][fsq] & pull_victims);
            const int pto = lix(pull_destinations(empty, fsq));
            put_unit(*first, pull_steps(ctm, pull_typ, fsq, type_of(p, opp, tsq), tsq, pto));
            return true;
        }
    }
    u64 stronger = p->bd[opp][0];
    for (int typ = 1; typ <= 6; ++typ) {
        stronger = stronger_enemies_next(stronger, p->bd[opp], typ);
        for (u64 pm = p->bd[ctm][typ] & unfrozen_squares(friends, stronger); pm;) {
            const int fsq = lix(pm);
            pm ^= bit(fsq);
            const u64 dests = move_offset[ctm][typ][fsq] & empty;
            if (dests == 0) continue;
            put_unit(*first, step_word(fsq, lix(dests), typ, ctm));
            return true;
        }
    }
    return false;
}
