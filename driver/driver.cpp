/*
 * Replays a game record from a file and answers the request at its end with one setup or one turn
 * on standard output. do_bot gives replay_record two hooks, one copying the text to the game log
 * and one judging each move, then switches on how the replay ended. Random choices here continue
 * the one shared stream, so the number and order of draws decide what a given seed answers.
 */
#include "driver/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/platform.h"
#include "core/position.h"
#include "core/stream.h"
#include "core/turns.h"
#include "driver/setup.h"
#include "notation/reader.h"
#include "notation/record.h"
#include "notation/replay.h"
#include "notation/writer.h"

namespace {

constexpr const char *SIDE_NAMES[2] = {"white", "black"};

// Buffered: the replay flushes the log once it has read the whole record (a write per line
// cost a short run more than reading the record did).
void log_record_line(FILE *fgme, const char *s, int len) {
    if (fgme == nullptr) return;
    // The blank lines go in ahead of the piece that starts a record copy, which keeps successive
    // copies apart in the log.
    if (starts_record_copy(std::string_view(s, static_cast<size_t>(len)))) fputs("\n\n", fgme);
    fwrite(s, 1, static_cast<size_t>(len), fgme);
}

// Tries the setup file first and falls back to the default setup when s is still empty. Only the
// default is ever shuffled; a line from the file is answered as picked.
void answer_setup(const program &prog, const settings &set, position *start, char side,
                  int line_no) {
    if (prog.draws_before_black_setup && side == 'b') {
        int r = stream_draw() % 10;
        // The drawn values are dropped, as only the stream's position matters: r = 3 takes four
        // further draws, five with its own.
        for (int i = 0; i <= r; ++i) stream_draw();
    }
    char s[SETUP_TEXT_MAX];
    s[0] = '\0';
    if (!set.sfile.empty()) pick_setup(s, side, set.sfile.c_str());
    if (s[0] == '\0') {
        strcpy(s, default_setup(side == 'w' ? WHITE : BLACK));
        if (prog.always_shuffle || set.playrand == 1) shuffle_pieces(s, prog.shuffle_swaps);
    }
    printf("%s\n", s);
    fflush(stdout);
    bot_insert(start, s, line_no);
}

void answer_move(const program &prog, const settings &set, position *cur) {
    if (set.flog) display_position(cur, set.flog);
    pv_t main_line = prog.begin_search(set, cur);
    char buf[TURN_TEXT_MAX];
    bot_notate(cur, buf, main_line);
    if (set.flog) {
        fprintf(set.flog, "\nApplying this move: %s\n", buf);
        fflush(set.flog);
    }
    printf("%s\n", buf);
    // Standard output is usually fully buffered when it is a pipe or a file, so without the flush
    // a waiting reader would not see the answer yet.
    fflush(stdout);
}

}  // namespace

// Each word of a setup takes four characters with its space, so s[4 * a] is the letter of word a:
// a = 2 gives index 8, the R of "Rc1". Only letters move and the squares stay in place. s must
// hold sixteen words spaced like this; a equal to b changes nothing.
void shuffle_pieces(char *s, int swaps) {
    for (int i = 0; i < swaps; ++i) {
        int a = stream_draw() % 16;
        int b = stream_draw() % 16;
        char t = s[4 * a];
        s[4 * a] = s[4 * b];
        s[4 * b] = t;
    }
}

int do_bot(const program &prog, const settings &set, const char *file) {
    // The history outlives the search that walks it through `his`; it never moves.
    static position gme[HISTORY_MAX];
    record_replay game(gme);

    if (file == nullptr || file[0] == '\0') {
        fprintf(stderr, "%s: no game-record file given\n", prog.name);
        return 1;
    }
    FILE *f = open_file(file, "r");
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

    replay_hooks hooks;
    hooks.on_piece = [&](const char *s, int len) { log_record_line(set.fgme, s, len); };
    hooks.on_move = [&](int steps, int line_no) {
        if (steps == 0) {
            if (!prog.refuses_pass) return true;
            fputs("hit a passing move\n", stderr);
            return false;
        }
        // The move is played as written; a harness that hands a bot a turn its own rules do
        // not allow is told so.
        const position *after = game.current();
        // The turn is checked against the board it was played from, after->his, whose ply also
        // names the side that moved; after->ply would name the opponent.
        if (!reads_as_units(after->his, after->last_move))
            fprintf(stderr,
                    "warning: game record line %d: the move is not a legal turn for %s; "
                    "played as written\n",
                    line_no, SIDE_NAMES[after->his->ply & 1]);
        return true;
    };
    const replay_end end = replay_record(f, game, hooks);
    if (set.fgme) fflush(set.fgme);
    switch (end.kind) {
        case replay_end::setup_request:
            answer_setup(prog, set, game.start(), end.side, end.line_no);
            return 0;
        case replay_end::move_request:
            // A negative label_colour skips the check. On a mismatch the position wins over the
            // label: at ply 4 a request labelled black is still answered for white.
            if (end.label_colour >= 0 && end.label_colour != (game.current()->ply & 1))
                fprintf(stderr,
                        "warning: game record line %d: the request is for %s, but %s is to "
                        "move; answering for %s\n",
                        end.line_no, SIDE_NAMES[end.label_colour],
                        SIDE_NAMES[game.current()->ply & 1], SIDE_NAMES[game.current()->ply & 1]);
            answer_move(prog, set, game.current());
            return 0;
        case replay_end::history_full:
            fprintf(stderr,
                    "%s: game record \"%s\" has more than %d move lines; cannot replay it\n",
                    prog.name, file, HISTORY_MAX - 1);
            return 1;
        case replay_end::stopped:
            return 1;
        case replay_end::read_error:
            fprintf(stderr, "%s: cannot read game record \"%s\": %s\n", prog.name, file,
                    strerror(errno));
            return 1;
        case replay_end::end_of_record:
            break;
    }
    return 0;
}
