/*
 * Scores a position from bit counts alone, each colour's share independent of the other's.
 */
#include "search/eval.h"

#include "core/bitboard.h"

namespace search {

// shares_after repeats this formula and must change with it. Two rabbits, one advanced 3 ranks,
// and a type 6 piece give 3 * 8 + 27 = 51.
int eval_side(const position *p, int c) {
    int sP = 0;
    for (int t = 1; t <= 6; ++t) sP += t * bit_count(p->bd[c][t]);
    const u64 rabbits = p->bd[c][1];
    const int nR = bit_count(rabbits);
    int sR = 0;
    for (int i = 1; i <= 7; ++i) sR += i * i * i * bit_count(rabbits & adv[i][c]);
    return (nR + 1) * sP + sR;
}

// An odd ply means colour 1 is to move.
int eval(const position *p) {
    const int s = p->ply & 1;
    return eval_side(p, s) - eval_side(p, s ^ 1);
}

}  // namespace search
