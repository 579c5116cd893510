// Step generation: every single step, push and pull of the side to move.
//
// The order in which a position's units are met is written once, in the walks below:
// walk_single_steps, walk_pushes and walk_pulls, and walk_units, which puts them in the order of
// the step search's list or of the random mover's list. The generators here, the step search's
// one-pass list (search/fast_paths.h) and the random mover's lists and counts
// (random/turn_list.cpp) are visitors of these walks, so they cannot drift apart.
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
// Each entry is the new step, or the two steps of a push or pull, on its own (a unit).
//
// The generators run at every node of the step search, so they live here to be expanded where
// they are called.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "core/bitboard.h"
#include "core/position.h"
#include "core/rules.h"
#include "core/types.h"

constexpr int MAX_UNITS = 256;

// ---- The walks ------------------------------------------------------------------------------
//
// A walk tells a visitor of the side to move's units in groups that share all but the
// destination, each group with the bitboard `dests` of its destinations (possibly empty, though
// the walks pass over most pieces that have none):
//   v.single_steps(typ, fsq, dests)  the piece of type typ on fsq steps to a square of dests;
//   v.pushes(typ, fsq, tsq, dests)   it pushes the enemy piece on tsq to a square of dests;
//   v.pulls(typ, fsq, tsq, dests)    it steps to a square of dests, pulling the piece on tsq.
// Types run weakest first, pieces and victims highest square first, and within a group the
// units run highest destination first (for_each_square). A visitor returns false to stop the
// walk, which then returns false.
//
// A visitor that needs no order (a counter) may take the units a type at a time instead, given
// the pieces of that type that act (not frozen, and for pushes and pulls with a victim beside
// them), the victims they may move and the empty squares:
//   v.single_steps_of(typ, pieces, empty), v.pushes_of(typ, pieces, victims, empty),
//   v.pulls_of(typ, pieces, victims, empty).
// It is then told of pushes and pulls together, one type at a time.

// Single steps: every type, rabbit first; every piece of it that is not frozen.
template <class V>
inline bool walk_single_steps(const position *p, V &&v) {
    const int ctm = p->ply & 1, opp = ctm ^ 1;
    const u64 empty = ~(p->bd[0][0] | p->bd[1][0]);
    const u64 friends = neighbors_of(p->bd[ctm][0]);
    // A piece with no empty square beside it has no step: it is passed over. The pieces that
    // act are found for every type before the first is visited.
    const u64 beside_empty = neighbors_of(empty);
    u64 acting_of[7];
    u64 stronger = p->bd[opp][0];
    for (int typ = 1; typ <= 6; ++typ) {
        stronger = stronger_enemies_next(stronger, p->bd[opp], typ);
        acting_of[typ] = p->bd[ctm][typ] & beside_empty & unfrozen_squares(friends, stronger);
    }
    for (int typ = 1; typ <= 6; ++typ) {
        const u64 acting = acting_of[typ];
        if constexpr (requires { v.single_steps_of(typ, acting, empty); }) {
            if (!v.single_steps_of(typ, acting, empty)) return false;
        } else {
            for (u64 pm = acting; pm;) {
                const int fsq = lix(pm);
                pm ^= bit(fsq);
                if (!v.single_steps(typ, fsq, move_offset[ctm][typ][fsq] & empty)) return false;
            }
        }
    }
    return true;
}

namespace movegen_detail {

// A visitor that takes pushes and pulls a type at a time (and so needs no order between them).
template <class V>
concept two_steps_by_type = requires(V &v, int typ, u64 b) {
    v.pushes_of(typ, b, b, b);
    v.pulls_of(typ, b, b, b);
};

// Pushes (with Pushes) and pulls (with Pulls): every type from the cat up; every piece of it
// that is not frozen and has a weaker enemy beside it; every such enemy. Pieces are passed over
// where they could not move: a victim with no empty square beside it cannot be pushed, a puller
// with none cannot step away. A list that holds both keeps them apart (all pushes first), so
// only a visitor taking them a type at a time is given both in one walk.
template <bool Pushes, bool Pulls, class V>
inline bool walk_two_steps(const position *p, V &&v) {
    const int ctm = p->ply & 1, opp = ctm ^ 1;
    const u64 empty = ~(p->bd[0][0] | p->bd[1][0]);
    const u64 friends = neighbors_of(p->bd[ctm][0]);
    const u64 beside_empty = neighbors_of(empty);
    // For every type, before the first is visited: the weaker enemy pieces, and the pieces that
    // can push (not frozen, beside a weaker piece with an empty square beside it) and pull (not
    // frozen, beside a weaker piece and an empty square).
    u64 victims_of[7], pushers_of[7], pullers_of[7];
    u64 stronger = stronger_enemies_next(p->bd[opp][0], p->bd[opp], 1);
    u64 weaker = 0;
    for (int typ = 2; typ <= 6; ++typ) {
        stronger = stronger_enemies_next(stronger, p->bd[opp], typ);
        weaker = weaker_enemies_next(weaker, p->bd[opp], typ);
        const u64 unfrozen = p->bd[ctm][typ] & unfrozen_squares(friends, stronger);
        victims_of[typ] = weaker;
        pushers_of[typ] = unfrozen & neighbors_of(weaker & beside_empty);
        pullers_of[typ] = unfrozen & neighbors_of(weaker) & beside_empty;
    }
    for (int typ = 2; typ <= 6; ++typ) {
        const u64 victims = victims_of[typ];
        if constexpr (Pushes) {
            const u64 movable = victims & beside_empty;
            const u64 acting = pushers_of[typ];
            if constexpr (two_steps_by_type<V>) {
                if (!v.pushes_of(typ, acting, movable, empty)) return false;
            } else {
                for (u64 pm = acting; pm;) {
                    const int fsq = lix(pm);
                    pm ^= bit(fsq);
                    for (u64 vsl = move_offset[ctm][typ][fsq] & movable; vsl;) {
                        const int tsq = lix(vsl);
                        vsl ^= bit(tsq);
                        if (!v.pushes(typ, fsq, tsq, push_destinations(empty, tsq))) return false;
                    }
                }
            }
        }
        if constexpr (Pulls) {
            const u64 acting = pullers_of[typ];
            if constexpr (two_steps_by_type<V>) {
                if (!v.pulls_of(typ, acting, victims, empty)) return false;
            } else {
                for (u64 pm = acting; pm;) {
                    const int fsq = lix(pm);
                    pm ^= bit(fsq);
                    for (u64 vsl = move_offset[ctm][typ][fsq] & victims; vsl;) {
                        const int tsq = lix(vsl);
                        vsl ^= bit(tsq);
                        if (!v.pulls(typ, fsq, tsq, pull_destinations(empty, fsq))) return false;
                    }
                }
            }
        }
    }
    return true;
}

}  // namespace movegen_detail

template <class V>
inline bool walk_pushes(const position *p, V &&v) {
    return movegen_detail::walk_two_steps<true, false>(p, v);
}

template <class V>
inline bool walk_pulls(const position *p, V &&v) {
    return movegen_detail::walk_two_steps<false, true>(p, v);
}

// The orders of the two lists made of a position's units.
enum class unit_order {
    search,  // the step search: pushes, pulls, single steps
    turn,    // the random mover's list of turns: single steps, pushes, pulls
};

// Every unit of the side to move in order O: the single steps only with singles, the pushes and
// pulls only with two_steps.
template <unit_order O, class V>
inline bool walk_units(const position *p, bool singles, bool two_steps, V &&v) {
    if constexpr (O == unit_order::turn)
        if (singles && !walk_single_steps(p, v)) return false;
    if constexpr (movegen_detail::two_steps_by_type<V>) {
        if (two_steps && !movegen_detail::walk_two_steps<true, true>(p, v)) return false;
    } else {
        if (two_steps && (!walk_pushes(p, v) || !walk_pulls(p, v))) return false;
    }
    if constexpr (O == unit_order::search)
        if (singles && !walk_single_steps(p, v)) return false;
    return true;
}

// ---- Writing the units ----------------------------------------------------------------------

// Writes the new step into entry e as a unit of one step.
inline void put_unit(move_t &e, std::uint32_t a) {
    // steps = 1 and list[0] = a in one store: they are the first eight bytes of the entry.
    const u64 v = unit_head(1, a);
    std::memcpy(&e, &v, sizeof v);
}

// Writes the two steps of a push or pull into entry e as a unit.
inline void put_unit(move_t &e, step_pair s) {
    const u64 v = unit_head(2, s.first);
    std::memcpy(&e, &v, sizeof v);
    e.list[1] = word_step(s.second);
}

// The visitor that writes every unit it is told of into out until out is full.
struct unit_writer {
    unit_writer(const position *pos, std::span<move_t> list)
        : p(pos), out(list), ctm(pos->ply & 1) {}

    const position *p;
    std::span<move_t> out;
    int ctm;
    size_t count = 0;

    bool single_steps(int typ, int fsq, u64 dests) {
        for (u64 dst = dests; dst;) {
            const int tsq = lix(dst);
            dst ^= bit(tsq);
            if (count == out.size()) return false;
            put_unit(out[count++], step_word(fsq, tsq, typ, ctm));
        }
        return true;
    }

    bool pushes(int typ, int fsq, int tsq, u64 dests) {
        for (u64 dst = dests; dst;) {
            const int pto = lix(dst);
            dst ^= bit(pto);
            if (count == out.size()) return false;
            put_unit(out[count++], push_steps(ctm, typ, fsq, type_of(p, ctm ^ 1, tsq), tsq, pto));
        }
        return true;
    }

    bool pulls(int typ, int fsq, int tsq, u64 dests) {
        for (u64 dst = dests; dst;) {
            const int pto = lix(dst);
            dst ^= bit(pto);
            if (count == out.size()) return false;
            put_unit(out[count++], pull_steps(ctm, typ, fsq, type_of(p, ctm ^ 1, tsq), tsq, pto));
        }
        return true;
    }
};

// ---- The generators -------------------------------------------------------------------------

inline int gen_one_step(const position *p, std::span<move_t> out) {
    unit_writer w{p, out};
    walk_single_steps(p, w);
    return static_cast<int>(w.count);
}

inline int gen_push_moves(const position *p, std::span<move_t> out) {
    unit_writer w{p, out};
    walk_pushes(p, w);
    return static_cast<int>(w.count);
}

inline int gen_pull_moves(const position *p, std::span<move_t> out) {
    unit_writer w{p, out};
    walk_pulls(p, w);
    return static_cast<int>(w.count);
}
