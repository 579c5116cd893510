#include "notation/writer.h"

#include <cstring>

#include "core/make_move.h"

namespace {

// Squares count from a8 = 0 along each rank, so one rank up is -8: d2 is 51, d3 is 43, giving 'n'.
char direction_letter(int fsq, int tsq) {
    switch (tsq - fsq) {
        case -8:
            return 'n';
        case 8:
            return 's';
        case 1:
            return 'e';
        case -1:
            return 'w';
        default:
            return '?';
    }
}

// Appends piece letter and square text; returns the new end.
char *put_piece_square(char *w, int col, int typ, int sq) {
    *w++ = PIECE_LETTERS[col * 8 + typ];
    // The terminator alg puts at w[2] is overwritten by the word's next character.
    alg(w, sq);
    return w + 2;
}

}  // namespace

char *put_step_word(char *w, step_t s) {
    w = put_piece_square(w, s.col, s.typ, s.fsq);
    *w++ = direction_letter(s.fsq, s.tsq);
    return w;
}

char *put_capture_word(char *w, int col, int typ, int sq) {
    w = put_piece_square(w, col, typ, sq);
    *w++ = 'x';
    return w;
}

std::string step_word_text(step_t s) {
    char w[4];
    return std::string(w, put_step_word(w, s));
}

std::string capture_word_text(int col, int typ, int sq) {
    char w[4];
    return std::string(w, put_capture_word(w, col, typ, sq));
}

void alg(char *buf, int squ) {
    buf[0] = "abcdefgh"[squ % 8];
    buf[1] = "87654321"[squ / 8];
    buf[2] = '\0';
}

void notate(char *buf, const move_t &move) {
    buf[0] = '\0';
    char *w = buf;
    for (int i = 0; i < move.steps && i < 4; ++i) {
        if (i > 0) *w++ = ' ';
        alg(w, move.list[i].fsq);
        w[2] = '-';
        // The terminator lands at the new w, so the text stays ended unless another step's space
        // replaces it.
        alg(w + 3, move.list[i].tsq);
        w += 5;
    }
}

int notate_make(const position *cur, position *nxt, move_t mv, char *buf) {
    char *w = buf;
    *nxt = *cur;
    for (int i = 0; i < mv.steps && i < 4; ++i) {
        const step_t s = mv.list[i];
        w = put_step_word(w, s);
        *w++ = ' ';
        apply_step(nxt, s, [&](int c, int typ, int t) {
            w = put_capture_word(w, c, typ, t);
            *w++ = ' ';
        });
    }
    nxt->steps += mv.steps;
    nxt->last_move = mv;
    // Only a pointer is kept: cur must outlive any use of nxt->his.
    nxt->his = cur;
    if (nxt->steps == 4) {
        nxt->ply += 1;
        nxt->steps = 0;
    }
    if (w != buf) --w;  // drop the trailing space
    *w = '\0';
    return 0;
}

void bot_notate(const position *p, char *buf, const pv_t &mv) {
    position fut[NOTATE_MOVES_MAX + 1];
    char subuf[MOVE_TEXT_MAX];
    fut[0] = *p;
    char *w = buf;
    for (int i = 0; i < mv.count && i < NOTATE_MOVES_MAX; ++i) {
        notate_make(&fut[i], &fut[i + 1], mv.pv[i], subuf);
        size_t n = strlen(subuf);
        memcpy(w, subuf, n);
        w += n;
        *w++ = ' ';
        // From steps 0, moves of 1 and 3 steps are both written; the second brings the sum to 4
        // and flips ply.
        if ((fut[i + 1].ply ^ fut[i].ply) & 1) break;
    }
    if (w != buf) --w;
    *w = '\0';
}

void get_pv(char *buf, const pv_t *x) {
    char *w = buf;
    char move_text[MOVE_TEXT_MAX];
    // Four steps take 23 characters and a space, so 32 moves need 768 plus the terminator, within
    // LINE_TEXT_MAX.
    for (int i = 0; i < x->count && i < 32; ++i) {
        notate(move_text, x->pv[i]);
        size_t n = strlen(move_text);
        memcpy(w, move_text, n);
        w += n;
        *w++ = ' ';
    }
    *w = '\0';
}
