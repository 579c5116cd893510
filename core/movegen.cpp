#include "core/movegen.h"

#include "core/bitboard.h"
#include "core/position.h"

u64 move_offset[2][7][64];

void build_move_offsets() {
    for (int sq = 0; sq < 64; ++sq) {
        u64 x = bit(sq);
        u64 sideways = ((x & NOT_FILE_A) >> 1) | ((x & NOT_FILE_H) << 1);
        move_offset[WHITE][1][sq] = sideways | (x >> 8);
        move_offset[BLACK][1][sq] = sideways | (x << 8);
        for (int c = 0; c < 2; ++c)
            for (int t = 2; t <= 6; ++t) move_offset[c][t][sq] = neighbors_of(x);
    }
}

namespace {

// Writes the new steps into entry e in the requested form.
template <gen_form F>
inline void put(move_t &e, const position *p, step_t a) {
    if constexpr (F == gen_form::unit) {
        e.steps = 1;
        e.list[0] = a;
    } else {
        e = p->last_move;
        e.list[e.steps] = a;
        e.steps += 1;
    }
}

template <gen_form F>
inline void put(move_t &e, const position *p, step_t a, step_t b) {
    if constexpr (F == gen_form::unit) {
        e.steps = 2;
        e.list[0] = a;
        e.list[1] = b;
    } else {
        e = p->last_move;
        e.list[e.steps] = a;
        e.list[e.steps + 1] = b;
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

// The squares of the side to move's pieces of type typ that are not frozen: a piece next to a
// stronger enemy piece with no friendly piece beside it acts not at all.
inline u64 unfrozen(const position *p, int ctm, int typ, u64 stronger) {
    u64 good_squares = neighbors_of(p->bd[ctm][0]) | ~neighbors_of(stronger);
    return p->bd[ctm][typ] & good_squares;
}

}  // namespace

template <gen_form F>
int gen_one_step(const position *p, std::span<move_t> out) {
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
            int fsq = lix(pm);
            pm ^= bit(fsq);
            u64 pot = move_offset[ctm][typ][fsq] & mt;
            while (pot) {
                int tsq = lix(pot);
                pot ^= bit(tsq);
                if (lc == cap) return static_cast<int>(lc);
                put<F>(out[lc++], p, step_t{fsq, tsq, typ, ctm});
            }
        }
    }
    return static_cast<int>(lc);
}

namespace {

// Shared walk of pushes and pulls: for every unfrozen piece of type 2..6, every adjacent weaker
// enemy, and every destination, calls emit(fsq, tsq, typ).
template <bool Push, class Emit>
inline bool walk_two_step(const position *p, Emit &&emit) {
    const int ctm = p->ply & 1, opp = ctm ^ 1;
    const u64 mt = ~(p->bd[0][0] | p->bd[1][0]);
    u64 stronger = p->bd[opp][0] & ~p->bd[opp][1];
    u64 victims = 0;
    for (int typ = 2; typ <= 6; ++typ) {
        stronger &= ~p->bd[opp][typ];
        victims |= p->bd[opp][typ - 1];
        u64 pm = unfrozen(p, ctm, typ, stronger);
        while (pm) {
            int fsq = lix(pm);
            pm ^= bit(fsq);
            u64 vsl = move_offset[ctm][typ][fsq] & victims;
            while (vsl) {
                int tsq = lix(vsl);
                vsl ^= bit(tsq);
                // A push sends the victim to an empty neighbour of its own square; a pull sends
                // the puller to an empty neighbour of the puller's square.
                u64 ptobb = move_offset[0][2][Push ? tsq : fsq] & mt;
                while (ptobb) {
                    int pto = lix(ptobb);
                    ptobb ^= bit(pto);
                    if (!emit(fsq, tsq, pto, typ)) return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

template <gen_form F>
int gen_push_moves(const position *p, std::span<move_t> out) {
    if (no_room<F>(p, 2)) return 0;
    const int ctm = p->ply & 1, opp = ctm ^ 1;
    size_t lc = 0;
    walk_two_step<true>(p, [&](int fsq, int tsq, int pto, int typ) {
        if (lc == out.size()) return false;
        put<F>(out[lc++], p, step_t{tsq, pto, type_of(p, opp, tsq), opp},
               step_t{fsq, tsq, typ, ctm});
        return true;
    });
    return static_cast<int>(lc);
}

template <gen_form F>
int gen_pull_moves(const position *p, std::span<move_t> out) {
    if (no_room<F>(p, 2)) return 0;
    const int ctm = p->ply & 1, opp = ctm ^ 1;
    size_t lc = 0;
    walk_two_step<false>(p, [&](int fsq, int tsq, int pto, int typ) {
        if (lc == out.size()) return false;
        put<F>(out[lc++], p, step_t{fsq, pto, typ, ctm},
               step_t{tsq, fsq, type_of(p, opp, tsq), opp});
        return true;
    });
    return static_cast<int>(lc);
}

int gen_pass_step(const position *p, std::span<move_t> out) {
    if (p->steps < 1 || p->steps > 3 || out.empty()) return 0;
    out[0].steps = 0;
    return 1;
}

template int gen_one_step<gen_form::unit>(const position *, std::span<move_t>);
template int gen_one_step<gen_form::turn>(const position *, std::span<move_t>);
template int gen_push_moves<gen_form::unit>(const position *, std::span<move_t>);
template int gen_push_moves<gen_form::turn>(const position *, std::span<move_t>);
template int gen_pull_moves<gen_form::unit>(const position *, std::span<move_t>);
template int gen_pull_moves<gen_form::turn>(const position *, std::span<move_t>);
