// The hint's answer, made from seeker's reply and its "occ.log": what seeker would play at the
// start of the person's turn, with its line, score and depth. Pure: playserver runs seeker as a
// process, the site in the browser's worker, and both make the answer here.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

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
// line, score and depth and the steps as the page draws them, or 500 when seeker gave none.
hint_answer hint_body(const hint_question &q, const match::bot_reply &reply,
                      const std::string &occ_log);

}  // namespace play
