// Reading a whole game record for display: picking the game out of a record or a "game.log",
// replaying it with the board core, and naming how it ended when the caller does not say.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "match/end.h"
#include "notation/record.h"

namespace viewer {

// The one game a record holds. A "game.log" holds a growing copy of the record per bot run,
// each copy starting at a "1w" line; the last copy that sets up both sides is the game.
struct game_record {
    std::vector<record_line> setups;  // "1w"/"1b" lines with setup words
    std::vector<record_line> moves;   // move lines, any label but "1w"/"1b"
    std::string request;              // label of the request line ending the game, or empty
    int copies = 0;                   // copies of the record found in the text
    // How the game ended, when the record says so on its last line (match::end_word); reason
    // none when it does not.
    match::game_end end;
};

// Finds the game in `text`. Returns false and sets *error when no copy sets up both sides or
// the chosen copy is malformed (a setup line after its moves).
bool read_game_record(std::string_view text, game_record *out, std::string *error);

// A piece named by its letter ("-RCDHME--rcdhme-") on a square (a8 = 0 ... h1 = 63).
struct piece_on {
    int sq = 0;
    char piece = '-';
};

struct step_view {
    int from = 0, to = 0;
    char piece = '-';                // the piece that moves (in a push or pull, maybe the enemy's)
    std::vector<piece_on> captures;  // pieces this step leaves lost on a trap, in capture order
    position after{};                // the board after this step
};

struct turn_view {
    std::string label;  // the record's label of the move line, as written
    std::string text;   // game notation of the move, capture words included
    int side = 0;       // 0 white, 1 black
    std::vector<step_view> steps;
    position after{};  // the position after the whole turn, as make_move leaves it
    int goal = 0;      // make_move's goal test for the turn: 1, -1 or 0
};

struct replayed_game {
    position start{};  // both setups placed, white to move
    std::vector<turn_view> turns;
};

// Replays the game with the board core: the setups with bot_insert, every move line with
// make_move, and each step alone with apply_step to show the turn step by step. Unreadable
// words are skipped with the reader's warning on standard error.
replayed_game replay(const game_record &rec);

// The referee's verdict on the move lines of a record, each judged by the full rules from the
// position the lines before it leave (the setups placed as the bots place them, so that a record
// may start from any position): the first line it refuses, or none (line_no 0).
struct record_verdict {
    int line_no = 0;
    std::string line;  // the refused line as written, words one space apart
    std::string why;   // the referee's reason
    bool refused() const { return line_no > 0; }
    // What a page and record2html say of it.
    std::string text() const;
};
record_verdict judge_moves(const game_record &rec);
// The record without its move lines from the refused one on.
game_record before_refusal(const game_record &rec, const record_verdict &v);

// How the game ended as far as the final position shows: a rabbit on its goal rank or a side
// without rabbits, checked in the order the referee does at the end of a turn. Games that end
// otherwise (no legal turn, an illegal answer, adjudication) are not recognised: result and
// reason stay empty, or say the game is unfinished when the record ended in a request. A record
// that says how it ended (its end word) is taken at its word where the final position shows no
// end.
struct game_outcome {
    std::string result;  // "white wins", "black wins", "unfinished" or empty
    std::string reason;
};
game_outcome infer_outcome(const game_record &rec, const replayed_game &game);

// How a game ended, in the words every page shows (the match layer's table of end reasons),
// whoever decided it (this viewer from the final position, the referee from the whole game): the
// result "white wins", "black wins" or "draw" and the reason, such as "white has no rabbits
// left". `winner` is 0 (white), 1 (black) or -1 (a draw); `ending` names the ending as
// results.csv does ("goal", "elimination", "crash", ...); any other text is shown as it is. A
// `detail` follows the reason after ": ".
game_outcome ending_outcome(int winner, std::string_view ending, const std::string &detail = "");

}  // namespace viewer
