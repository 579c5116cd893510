// Small position helpers: piece lookup, move comparison, clearing and drawing the board.
#pragma once

#include <cstdio>
#include <string>

#include "core/bitboard.h"

// Type of colour col's piece on sq (the first type board holding it), 0 when there is none.
inline int type_of(const position *p, int col, int sq) {
    u64 b = bit(sq);
    for (int t = 1; t <= 6; ++t)
        if (p->bd[col][t] & b) return t;
    return 0;
}

inline bool steps_equal(step_t a, step_t b) {
    return a.fsq == b.fsq && a.tsq == b.tsq && a.typ == b.typ && a.col == b.col;
}

// 1 when both moves have the same steps; entries past `steps` are not compared.
inline int moves_equal(const move_t *a, const move_t *b) {
    if (a->steps != b->steps) return 0;
    for (int i = 0; i < a->steps && i < 4; ++i)
        if (!steps_equal(a->list[i], b->list[i])) return 0;
    return 1;
}

// Empties the board; signature and trans are left as they were.
void clear_position(position *p);

// The one drawing of a board: 64 characters, a8 first and h1 last, the piece letter on each
// square or '-' on an empty one. On a malformed board holding two pieces on one square, the
// black piece wins over the white one and, within a colour, the first type board holding it.
std::string board_letters(const position *p);

// Writes the board as eight lines of piece letters, rank 8 first, and flushes f.
void display_position(const position *p, FILE *f);
