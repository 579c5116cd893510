// The move text reader on fuzzed text, taken both as a setup line and as a move line.
//
// Properties: word lists never overrun; a move holds at most four steps, each a step of one
// square on the board by a real piece letter; the writer's text of the move (captures included)
// fits its buffer and reads back as the same steps.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/make_move.h"
#include "core/movegen.h"
#include "core/position.h"
#include "core/zobrist.h"
#include "driver/setup.h"
#include "fuzz/harness.h"
#include "notation/reader.h"
#include "notation/writer.h"

namespace {

position setups_only() {
    position p;
    clear_position(&p);
    std::string s = std::string(DEFAULT_SETUP_WHITE) + " " + DEFAULT_SETUP_BLACK;
    bot_insert(&p, s.data(), 1);
    return p;
}

bool is_step(const step_t &s) {
    if (s.fsq < 0 || s.fsq > 63 || s.tsq < 0 || s.tsq > 63) return false;
    if (s.typ < 1 || s.typ > 6 || s.col < 0 || s.col > 1) return false;
    return (neighbors_of(bit(s.fsq)) & bit(s.tsq)) != 0;
}

// The move of a line's words, checked.
move_t read_checked(std::string line, int line_no) {
    char *tok[LINE_WORDS_MAX];
    const int tc = ParseString(line.data(), tok);
    FUZZ_CHECK(tc >= 0 && tc < LINE_WORDS_MAX && tok[tc] == nullptr);
    for (int i = 0; i < tc; ++i)
        FUZZ_CHECK(tok[i][0] != '\0' && strpbrk(tok[i], " \t\n\r") == nullptr);
    move_t m;
    const int n = read_move(tc, tok, &m, line_no);
    FUZZ_CHECK(n == m.steps && n >= 0 && n <= 4);
    for (int k = 0; k < n; ++k) FUZZ_CHECK(is_step(m.list[k]));
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::quiet(argc, argv);
    build_zobrist_table(1);
    build_move_offsets();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const position opening = setups_only();
    const std::string text(reinterpret_cast<const char *>(data), size);

    // 1. As a setup line: its pieces go onto an empty board, however many and wherever.
    position board;
    clear_position(&board);
    std::string setup = text;
    bot_insert(&board, setup.data(), 1);
    FUZZ_CHECK(board.signature == compute_signature(&board));

    // 2. As a move line (the label first), played from the opening and from that board.
    const move_t m = read_checked(text, 2);
    for (const position *from : {&opening, static_cast<const position *>(&board)}) {
        std::string line = text;
        char *tok[LINE_WORDS_MAX];
        const int tc = ParseString(line.data(), tok);
        position next;
        FUZZ_CHECK(bot_make(from, &next, tc, tok, 3) == m.steps);

        // 3. The writer's text of the same move reads back as the same steps.
        position after;
        char buf[MOVE_TEXT_MAX];
        notate_make(from, &after, m, buf);
        FUZZ_CHECK(strlen(buf) < MOVE_TEXT_MAX);
        if (m.steps > 0) {
            FUZZ_CHECK(after.signature == next.signature);
            const move_t back = read_checked("2w " + std::string(buf), 4);
            FUZZ_CHECK(moves_equal(&back, &m));
        }
    }
    return 0;
}
