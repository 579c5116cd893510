/*
 * Empties a board and draws it as text; display_position prints the string board_letters builds,
 * so square order and overlaps are settled there alone.
 */
#include "core/position.h"

void clear_position(position *p) {
    // Index 0, the union board, is cleared along with the six type boards.
    for (auto &colour : p->bd)
        for (u64 &b : colour) b = 0;
    p->ply = 0;
    p->steps = 0;
    p->his = nullptr;
    // A zero count is enough, since moves_equal reads no entries past it.
    p->last_move.steps = 0;
}

std::string board_letters(const position *p) {
    std::string s(64, '-');
    // Later writes win: black over white, and within a colour the lowest type.
    for (int c = 0; c < 2; ++c)
        for (int t = 6; t >= 1; --t)
            for (u64 b = p->bd[c][t]; b; b &= b - 1)
                s[static_cast<size_t>(__builtin_ctzll(b))] = PIECE_LETTERS[c * 8 + t];
    return s;
}

void display_position(const position *p, FILE *f) {
    const std::string letters = board_letters(p);
    for (int i = 0; i < 64; ++i) {
        if (i % 8 == 0) fputc('\n', f);
        fprintf(f, " %c", letters[i]);
    }
    fputc('\n', f);
    fflush(f);
}
