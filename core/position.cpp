#include "core/position.h"

void clear_position(position *p) {
    for (auto &colour : p->bd)
        for (u64 &b : colour) b = 0;
    p->ply = 0;
    p->steps = 0;
    p->his = nullptr;
    p->last_move.steps = 0;
}

void display_position(const position *p, FILE *f) {
    for (int i = 0; i < 64; ++i) {
        if (i % 8 == 0) fputc('\n', f);
        char ch = '-';
        for (int c = 0; c < 2; ++c) {
            for (int t = 1; t <= 6; ++t) {
                if (p->bd[c][t] & bit(i)) {
                    ch = PIECE_LETTERS[c * 8 + t];
                    break;
                }
            }
        }
        fprintf(f, " %c", ch);
    }
    fputc('\n', f);
    fflush(f);
}
