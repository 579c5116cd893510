#include "core/position.h"

void clear_position(position *p) {
    for (auto &colour : p->bd)
        for (u64 &b : colour) b = 0;
    p->ply = 0;
    p->steps = 0;
    p->his = nullptr;
    p->last_move.steps = 0;
}

std::string board_letters(const position *p) {
    std::string s(64, '-');
    for (int i = 0; i < 64; ++i)
        for (int c = 0; c < 2; ++c)
            if (const int t = type_of(p, c, i)) s[i] = PIECE_LETTERS[c * 8 + t];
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
