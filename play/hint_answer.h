// The hint's answer, made from seeker's reply and its "occ.log": what seeker would play at the
// start of the person's turn, with its line, score and depth. Pure: playserver runs seeker as a
// process, the site in the browser's worker, and both make the answer here.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "match/bot_protocol.h"
#include "play/play_game.h"

namespace play {

// One completed row of seeker's progress table in "occ.log".
struct search_row {
    int depth = 0;
    double elapsed = 0;
    int score = 0;
    std::string line;  // the principal variation, as seeker writes it
};

// The last completed row of the progress table in the text of an "occ.log" (the rows of aborted
// iterations, "   --", and everything else skipped); false when there is none.
bool last_search_row(const std::string &log_text, search_row *row);

// The steps of a move's text (step words, each followed by its capture words) played from p, as
// the page draws them: {"f", "t", "p", "x": [[square, letter], ...]} each. Empty when the text
// holds no steps that can be read.
nlohmann::json drawn_steps(position p, const std::string &move_text);

// Whether the game is over when `mover` ends its turn at `after`, by the rules the board alone
// shows (a rabbit on its goal rank, a side without rabbits): the match layer's end of a turn.
bool game_over(const position &after, int mover);

// seeker's line, written as steps "d1-d2 d2-d3 ...", played from `start` (the turn not begun)
// and split into whole turns in the record's notation, capture words included. The line ends
// with a turn that ends the game (game_over); a last turn of fewer than four steps is kept only
// when it would end the game; the line stops at a word that is no step of a piece on the board.
std::vector<std::string> line_turns(const position &start, const std::string &line);

// The same turns as one text, each after its label: "5w Ee2n Ee3n Md2n Md3n, 5b me7s ...".
std::string line_text(const position &start, const std::string &line);

// What a hint request gets: an HTTP status and its JSON body.
struct hint_answer {
    int status = 200;
    nlohmann::json body;
};

// The answer {"error": why} with a status.
hint_answer hint_refused(int status, const std::string &why);

// Why no hint is given for the game as it stands (409): over, not the person's turn, or the
// setups not over; nothing when one is.
std::optional<hint_answer> hint_refusal(const play_game &game);

// What the hint needs of the game, read at once: seeker works on a copy.
struct hint_question {
    std::string id;
    std::string record;  // the record ending in the label of the person's turn
    std::string due;
    std::uint64_t version = 0;
    int steps_used = 0;
    unsigned seed = 1;
    position start{};
};
hint_question hint_question_of(const play_game &game, std::uint64_t version);

// The answer from seeker's reply to q and the text of its "occ.log": 200 with the move, its
// line (line_text), score, the person's chance to win from the win curve, depth, the steps as
// the page draws them, and the words: "seeker would play M (about 70 % to win for you: score
// 219, searched 8 steps deep)"; or 500 when seeker gave none.
hint_answer hint_body(const hint_question &q, const match::bot_reply &reply,
                      const std::string &occ_log);

}  // namespace play
