// A whole game record for display: the game read out of a record or a "game.log" (the match
// layer's reader), replayed with the board core, and how it ended named when the caller does not
// say.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "match/end.h"
#include "match/game_record.h"
#include "notation/record.h"

namespace viewer {

// The one game a record holds, read as every reader of a whole record reads it.
using match::game_record;
using match::read_game_record;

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

// The referee's verdict on the move lines, and the record up to the line it refuses: the page
// shows that much of the game.
using match::before_refusal;
using match::judge_moves;
using match::record_verdict;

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
