/*
 * Turns the text of game-record lines into moves and board bits. Words are read from the front:
 * piece letter, square and, for moves, a direction. Reading a record line warns about a bad word
 * and carries on with the rest, whereas read_step_words rejects the whole text silently. Squares
 * count from a8 = 0 along each rank to h1 = 63, so a step north subtracts 8.
 */
#include "notation/reader.h"

#include <cstdio>
#include <cstring>

#include "core/bitboard.h"
#include "core/make_move.h"
#include "core/zobrist.h"

namespace {

void warn_word(int line_no, const char *word, const char *why) {
    fprintf(stderr, "warning: game record line %d: skipped \"%s\": %s\n", line_no, word, why);
}

}  // namespace

// From e4 (36), 'n' gives 28 (e5) and 'e' gives 37 (f4). Without the file tests, a step east from
// h4 (39) would wrap round to a3 (40).
int step_target(int fsq, char dir) {
    switch (dir) {
        case 'n':
            return fsq >= 8 ? fsq - 8 : -1;
        case 's':
            return fsq < 56 ? fsq + 8 : -1;
        case 'e':
            return fsq % 8 != 7 ? fsq + 1 : -1;
        case 'w':
            return fsq % 8 != 0 ? fsq - 1 : -1;
        default:
            return -1;
    }
}

int alg2index(const char *s) { return (s[0] - 'a') + 8 * ('8' - s[1]); }

bool read_piece(char letter, int *col, int *typ) {
    // strchr also finds the terminating null, so without this test an empty word would match the
    // end of PIECE_LETTERS.
    if (letter == '\0') return false;
    const char *at = strchr(PIECE_LETTERS, letter);
    if (at == nullptr) return false;
    int k = static_cast<int>(at - PIECE_LETTERS);
    // The index splits into groups of eight, one per colour, with the type as offset: index 10 is
    // colour 1, type 2. Offsets 0 and 7 name no piece.
    if (k % 8 < 1 || k % 8 > 6) return false;
    *col = k / 8;
    *typ = k % 8;
    return true;
}

bool read_square(const char *s, int *sq) {
    if (s[0] < 'a' || s[0] > 'h' || s[1] < '1' || s[1] > '8') return false;
    *sq = alg2index(s);
    return true;
}

word_fault read_move_word(const char *w, move_word *m) {
    if (!read_piece(w[0], &m->col, &m->typ)) return word_fault::piece;
    if (!read_square(w + 1, &m->sq)) return word_fault::square;
    // The earlier checks fail on a null, so a short word such as "Ed" is refused before anything
    // past its terminator is read. strchr would accept the null itself, hence the separate test.
    if (w[3] == '\0' || strchr("nsewx", w[3]) == nullptr) return word_fault::direction;
    m->dir = w[3];
    return word_fault::none;
}

namespace {

// The piece letter and square that begin every setup, step and capture word; warns and returns
// false when they are not a piece and a square of the board.
bool read_piece_square(const char *w, int line_no, int *col, int *typ, int *sq) {
    if (!read_piece(w[0], col, typ)) {
        warn_word(line_no, w, "no piece has this letter");
        return false;
    }
    if (!read_square(w + 1, sq)) {
        warn_word(line_no, w, "not a square of the board");
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> split_words(std::string_view text, std::string_view separators) {
    std::vector<std::string> words;
    for_each_word(text, separators, [&](size_t at, size_t n) {
        words.emplace_back(text.substr(at, n));
        return true;
    });
    return words;
}

std::string join_words(const std::vector<std::string> &words) {
    std::string s;
    for (const auto &w : words) {
        if (!s.empty()) s += ' ';
        s += w;
    }
    return s;
}

int ParseString(char *ps, char **fld, int cap) {
    int n = 0;
    for_each_word(ps, WORD_SEPARATORS, [&](size_t at, size_t len) {
        if (n >= cap - 1) return false;
        fld[n++] = ps + at;
        // The view's length was fixed before the walk, so these nulls do not cut it short.
        ps[at + len] = '\0';
        return true;
    });
    // Stopping at cap - 1 words keeps this slot free; cap must be at least 1.
    fld[n] = nullptr;
    return n;
}

// A bad word drops out alone and the steps around it close up. The steps are not checked against a
// position here.
int read_move(int tc, char **tok, move_t *m, int line_no) {
    m->steps = 0;
    for (int i = 1; i < tc; ++i) {
        const char *w = tok[i];
        move_word mw;
        switch (read_move_word(w, &mw)) {
            case word_fault::piece:
                warn_word(line_no, w, "no piece has this letter");
                continue;
            case word_fault::square:
                warn_word(line_no, w, "not a square of the board");
                continue;
            case word_fault::direction:
                warn_word(line_no, w, "no direction n, s, e or w");
                continue;
            case word_fault::none:
                break;
        }
        if (mw.dir == 'x') continue;  // captures are found again from the position
        const int col = mw.col, typ = mw.typ, fsq = mw.sq;
        int tsq = step_target(fsq, mw.dir);
        if (tsq < 0) {
            warn_word(line_no, w, "the step leaves the board");
            continue;
        }
        if (m->steps == 4) {
            warn_word(line_no, w, "a move has at most four steps");
            continue;
        }
        m->list[m->steps++] = step_t{fsq, tsq, typ, col};
    }
    return m->steps;
}

int bot_make(const position *cur, position *nxt, int tc, char **tok, int line_no) {
    move_t m;
    read_move(tc, tok, &m, line_no);
    make_move(cur, nxt, m);
    return m.steps;
}

void bot_insert(position *p, char *s, int line_no) {
    char *fld[SETUP_WORDS_MAX];
    int n = ParseString(s, fld, SETUP_WORDS_MAX);
    for (int i = 0; i < n; ++i) {
        int col, typ, sq;
        if (!read_piece_square(fld[i], line_no, &col, &typ, &sq)) continue;
        // Bits are added to what the board already holds, so separate calls for the two setups
        // build one position. Index 0 gathers the colour's pieces of every type and must change
        // along with the type's own board.
        p->bd[col][typ] |= bit(sq);
        p->bd[col][0] |= bit(sq);
    }
    p->signature = compute_signature(p);
}

bool read_step_words(std::string_view text, move_t *m) {
    m->steps = 0;
    bool ok = true;
    for_each_word(text, WORD_SEPARATORS, [&](size_t at, size_t len) {
        move_word w;
        // read_move_word needs a terminated string, which a piece of a view is not.
        const std::string word(text.substr(at, len));
        int tsq = -1;
        // read_move_word ignores what follows the fourth character, so the length test is what
        // refuses "Ed2nn".
        if (len == 4 && read_move_word(word.c_str(), &w) == word_fault::none && w.dir != 'x')
            tsq = step_target(w.sq, w.dir);
        // Ends the walk at the first bad word or fifth step; m then still holds the steps read
        // before it.
        if (tsq < 0 || m->steps == 4) return ok = false;
        m->list[m->steps++] = step_t{w.sq, tsq, w.typ, w.col};
        return true;
    });
    return ok && m->steps > 0;
}
