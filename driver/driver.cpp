#include "driver/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/position.h"
#include "driver/settings.h"
#include "driver/setup.h"
#include "notation/reader.h"
#include "notation/writer.h"

const char DEFAULT_SETUP_WHITE[] =
    "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2";
const char DEFAULT_SETUP_BLACK[] =
    "ra8 rb8 rc8 rd8 re8 rf8 rg8 rh8 ha7 db7 cc7 ed7 me7 cf7 dg7 hh7";

namespace {

constexpr int LINE_MAX = 510;  // a longer line is read as several lines

// Reads the next piece of a line: up to and including a newline, at most LINE_MAX characters.
// Returns its length (NUL bytes included), or -1 at the end of the file.
int read_line(FILE *f, char *s) {
    int n = 0;
    int ch;
    while (n < LINE_MAX && (ch = getc(f)) != EOF) {
        s[n++] = static_cast<char>(ch);
        if (ch == '\n') break;
    }
    s[n] = '\0';
    return n == 0 ? -1 : n;
}

void log_record_line(const char *s, int len) {
    if (fgme == nullptr) return;
    if (len >= 2 && s[0] == '1' && s[1] == 'w') fputs("\n\n", fgme);
    fwrite(s, 1, static_cast<size_t>(len), fgme);
    fflush(fgme);
}

void answer_setup(const program &prog, position *start, char side, int line_no) {
    char s[SETUP_TEXT_MAX];
    s[0] = '\0';
    if (!sfile.empty()) pick_setup(s, side, sfile.c_str());
    if (s[0] == '\0') {
        strcpy(s, side == 'w' ? DEFAULT_SETUP_WHITE : DEFAULT_SETUP_BLACK);
        if (prog.always_shuffle || playrand == 1) shuffle_pieces(s, prog.shuffle_swaps);
    }
    printf("%s\n", s);
    fflush(stdout);
    bot_insert(start, s, line_no);
}

void answer_move(const program &prog, position *cur) {
    if (flog) display_position(cur, flog);
    pv_t main_line = prog.begin_search(cur);
    char buf[TURN_TEXT_MAX];
    bot_notate(cur, buf, main_line);
    if (flog) {
        fprintf(flog, "\nApplying this move: %s\n", buf);
        fflush(flog);
    }
    printf("%s\n", buf);
    fflush(stdout);
}

}  // namespace

int shuffle_pieces(char *s, int swaps) {
    for (int i = 0; i < swaps; ++i) {
        int a = rand() % 16;
        int b = rand() % 16;
        char t = s[4 * a];
        s[4 * a] = s[4 * b];
        s[4 * b] = t;
    }
    return 0;
}

int do_bot(const program &prog, const char *file) {
    // The history outlives the search that walks it through `his`; it never moves.
    static position gme[HISTORY_MAX];
    position *cur = &gme[0];
    clear_position(cur);
    cur->signature = 0;  // the empty board's, also when an earlier call left another

    if (file == nullptr || file[0] == '\0') {
        fprintf(stderr, "%s: no game-record file given\n", prog.name);
        return 1;
    }
    FILE *f = fopen(file, "r");
    if (f == nullptr) {
        fprintf(stderr, "%s: cannot open game record \"%s\": %s\n", prog.name, file,
                strerror(errno));
        return 1;
    }
    // Closed on every way out, so that one process can replay any number of records.
    struct closer {
        FILE *f;
        ~closer() { fclose(f); }
    } record_closer{f};

    char s[LINE_MAX + 2], ps[LINE_MAX + 2];
    char *tok[LINE_WORDS_MAX];
    int line_no = 0;
    bool line_start = true;
    int len;
    while ((len = read_line(f, s)) >= 0) {
        if (line_start) ++line_no;
        line_start = s[len - 1] == '\n';
        memcpy(ps, s, static_cast<size_t>(len) + 1);
        log_record_line(s, len);

        const int tc = ParseString(s, tok, LINE_WORDS_MAX);
        if (tc == 0) continue;  // a line without words is no request
        const bool white_label = strcmp(tok[0], "1w") == 0;
        const bool black_label = strcmp(tok[0], "1b") == 0;

        if (prog.draws_before_black_setup && tc == 1 && black_label) {
            int r = rand() % 10;
            for (int i = 0; i <= r; ++i) rand();
        }

        if (white_label || black_label) {
            if (tc > 1) {
                bot_insert(&gme[0], ps + 3, line_no);
                continue;
            }
            answer_setup(prog, &gme[0], white_label ? 'w' : 'b', line_no);
            return 0;
        }
        if (tc == 1) {
            answer_move(prog, cur);
            return 0;
        }
        if (cur == &gme[HISTORY_MAX - 1]) {
            fprintf(stderr,
                    "%s: game record \"%s\" has more than %d move lines; cannot replay it\n",
                    prog.name, file, HISTORY_MAX - 1);
            return 1;
        }
        if (bot_make(cur, cur + 1, tc, tok, line_no) == 0 && prog.refuses_pass) {
            fputs("hit a passing move\n", stderr);
            return 1;
        }
        ++cur;
        cur->ply += 1;
    }
    // A name that opens but cannot be read (a directory, for one) is no record either.
    if (ferror(f)) {
        fprintf(stderr, "%s: cannot read game record \"%s\": %s\n", prog.name, file,
                strerror(errno));
        return 1;
    }
    return 0;
}
