/*
 * Makes test positions by inserting setup words into a cleared board, or by replaying record text
 * through an in-memory stream.
 */
#include "tests/support/board.h"

#include <cstdio>
#include <vector>

#include "core/position.h"
#include "notation/reader.h"
#include "notation/replay.h"

namespace testing_support {

position board(const std::string &words, int ply) {
    position p{};
    clear_position(&p);
    std::string text = words;  // split in place
    bot_insert(&p, text.data(), 0);
    p.ply = ply;
    return p;
}

position replay_text(const std::string &text) {
    // Static, so the history behind the returned position outlives this call; the next call reuses
    // it.
    static std::vector<position> history(1000);
    record_replay game(history);
    std::string bytes = text;
    FILE *f = fmemopen(bytes.data(), bytes.size(), "r");
    // Failing to open the stream yields the start position, not an error.
    if (f == nullptr) return *game.start();
    replay_record(f, game);
    fclose(f);
    return *game.current();
}

}  // namespace testing_support
