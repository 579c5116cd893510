#include "notation/replay.h"

#include <cstring>

#include "core/make_move.h"
#include "core/position.h"
#include "notation/reader.h"
#include "notation/record.h"

namespace {

// Reads the next piece of a line: up to and including a newline, at most LINE_PIECE_MAX
// characters. Returns its length (NUL bytes included), or -1 at the end of the file.
int read_piece(FILE *f, char *s) {
    int n = 0;
    int ch;
    while (n < LINE_PIECE_MAX && (ch = getc(f)) != EOF) {
        s[n++] = static_cast<char>(ch);
        if (ch == '\n') break;
    }
    s[n] = '\0';
    return n == 0 ? -1 : n;
}

}  // namespace

record_replay::record_replay(std::span<position> history) : history_(history) {
    clear_position(start());
    start()->signature = 0;
}

void record_replay::setup(char *text, int line_no) { bot_insert(start(), text, line_no); }

int record_replay::move(int tc, char **tok, int line_no) {
    move_t m;
    read_move(tc, tok, &m, line_no);
    play(m);
    return m.steps;
}

int record_replay::play(const move_t &m) {
    position *cur = current();
    const int goal = make_move(cur, cur + 1, m);
    ++last_;
    current()->ply += 1;
    return goal;
}

replay_end replay_record(FILE *f, record_replay &r, const replay_hooks &hooks) {
    char s[LINE_BUFFER], ps[LINE_BUFFER];
    char *tok[LINE_WORDS_MAX];
    int line_no = 0;
    bool line_start = true;
    int len;
    while ((len = read_piece(f, s)) >= 0) {
        if (line_start) ++line_no;
        line_start = s[len - 1] == '\n';
        memcpy(ps, s, static_cast<size_t>(len) + 1);
        if (hooks.on_piece) hooks.on_piece(s, len);

        const int tc = ParseString(s, tok, LINE_WORDS_MAX);
        if (tc == 0) continue;  // a line without words is no request
        const std::string_view label = tok[0];
        const bool white_label = label == WHITE_SETUP_LABEL;

        if (is_setup_label(label)) {
            if (tc > 1) {
                // The setup words follow the label and one separator.
                r.setup(ps + WHITE_SETUP_LABEL.size() + 1, line_no);
                continue;
            }
            return {replay_end::setup_request, white_label ? 'w' : 'b', line_no};
        }
        if (tc == 1) return {replay_end::move_request, 0, line_no, label_colour(label)};
        if (r.full()) return {replay_end::history_full, 0, line_no};
        const int steps = r.move(tc, tok, line_no);
        if (hooks.on_move && !hooks.on_move(steps, line_no))
            return {replay_end::stopped, 0, line_no};
    }
    // A name that opens but cannot be read (a directory, for one) is no record either.
    if (ferror(f)) return {replay_end::read_error, 0, line_no};
    return {replay_end::end_of_record, 0, line_no};
}
