// Static evaluation at the horizon of the step search.
#pragma once

#include <bit>
#include <cstdint>

#include "core/bitboard.h"
#include "core/position.h"
#include "core/rules.h"
#include "core/types.h"

namespace search {

// Material, each piece worth its type number times (own rabbits + 1), plus the cube of every
// rabbit's advance from its home rank. Seen from the side to move; exactly antisymmetric.
int eval(const position *p);

// Colour c's share of eval: (its rabbits + 1) * its weighted piece sum + its rabbits' advance
// reward. eval(p) is the share of the side to move less the other side's.
int eval_side(const position *p, int c);

// ADVANCE_REWARD.at[c][sq]: the reward of colour c's rabbit on square sq, the cube of the ranks
// it stands ahead of its home rank (rank 1 for white, rank 8 for black; a8 is square 0).
constexpr auto ADVANCE_REWARD = [] {
    struct table {
        int at[2][64];
    } t{};
    for (int sq = 0; sq < 64; ++sq) {
        const int white = 7 - (sq >> 3), black = sq >> 3;
        t.at[WHITE][sq] = white * white * white;
        t.at[BLACK][sq] = black * black * black;
    }
    return t;
}();

// Both colours' shares of eval, the form in which the search carries the evaluation from a
// position to the next: a unit (one step, or a push or pull) that captures nothing leaves every
// count of pieces per type as it was and moves at most one rabbit (a rabbit never pushes or
// pulls), so only that rabbit's reward changes.
struct eval_shares {
    int of[2];
};

inline eval_shares shares_of(const position *p) { return {{eval_side(p, 0), eval_side(p, 1)}}; }

// eval from the shares, for side s to move.
constexpr int score_of(const eval_shares &sh, int s) { return sh.of[s] - sh.of[s ^ 1]; }

// The step of unit m (one step, or the two of a push or pull) that moves a rabbit, or null.
inline const step_t *rabbit_step(const move_t &m) {
    // The type bits of the step word (bits 16-19) hold 1.
    auto rabbit = [](step_t s) {
        return (__builtin_bit_cast(std::uint32_t, s) & 0xF0000u) == 0x10000u;
    };
    if (rabbit(m.list[0])) return &m.list[0];
    if (m.steps == 2 && rabbit(m.list[1])) return &m.list[1];
    return nullptr;
}

// What the rabbit step r adds to its colour's share when it captures nothing.
inline int reward_change(const step_t &r) {
    return ADVANCE_REWARD.at[r.col][r.tsq] - ADVANCE_REWARD.at[r.col][r.fsq];
}

// The shares after unit m (one step, or the two of a push or pull) from the well-formed, settled
// position p whose shares are sh, captures included. Each step changes only its colour's share
// and loses at most one piece of that colour, on the trap beside the square it leaves; the
// second step of a push or pull meets the boards of its colour as they were in p (as
// unit_signature_settled has it).
inline eval_shares shares_after(const position *p, eval_shares sh, const move_t &m) {
    for (int i = 0; i < m.steps; ++i) {
        const auto w = __builtin_bit_cast(std::uint32_t, m.list[i]);
        const int fsq = static_cast<int>(w & 0xFF), tsq = static_cast<int>((w >> 8) & 0xFF);
        const int typ = static_cast<int>((w >> 16) & 0xF), c = static_cast<int>((w >> 20) & 1);
        const int gain = typ == 1 ? ADVANCE_REWARD.at[c][tsq] - ADVANCE_REWARD.at[c][fsq] : 0;
        const u64 gone = lost_by_settled_step(p->bd[c][0], fsq, tsq);
        if (gone == 0) {
            sh.of[c] += gain;
            continue;
        }
        // The share taken apart: (rabbits + 1) * material + advance.
        const int t = lix(gone), lost = t == tsq ? typ : type_of(p, c, t);
        const int rabbits = bit_count(p->bd[c][1]);
        int material = 0;
        for (int k = 1; k <= 6; ++k) material += k * bit_count(p->bd[c][k]);
        const int advance =
            sh.of[c] - (rabbits + 1) * material + gain - (lost == 1 ? ADVANCE_REWARD.at[c][t] : 0);
        sh.of[c] = (rabbits - (lost == 1 ? 1 : 0) + 1) * (material - lost) + advance;
    }
    return sh;
}

}  // namespace search
