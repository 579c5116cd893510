// A game's analysis: seeker's judgement of every position of a record (the start of each turn),
// at one depth and seed, as the pages read it. Pure: the native runner (analysis/runner.h) asks
// seeker as a process, the site's worker asks it in WebAssembly, and both make the description
// here from seeker's replies and its "occ.log".
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "match/bot_protocol.h"
#include "play/hint_answer.h"
#include "play/win_curve.h"

namespace analysis {

// One position of a record to ask seeker about: the position before a turn, or after the last
// turn when the game goes on from there.
struct question {
    std::string label;   // the turn that starts here: the record's label, or the request's
    int index = 0;       // the position's place in the replay page's list (0: the start)
    std::string record;  // the record up to here, ending in the label (the bot's question)
    position start{};    // the position, the turn not begun
    std::string played;  // the move played from here, as the record writes it; empty at the end
};

// The positions of the game in a record's text, read as the replay page reads and shows it
// (match/game_record.h: the last copy of a "game.log" that sets up both sides, its moves up to
// the line the referee refuses, a kept record's end word no position): one per move line, and
// one after the last move unless a rabbit stands on its goal rank there or a side has no rabbits
// left. False with *error set when the text holds no game.
bool questions_of(std::string_view record_text, std::vector<question> *out, std::string *error);

// The default depth of an analysis, in steps: two whole turns, the move and the reply.
constexpr int DEFAULT_DEPTH = 8;
// The deepest seeker searches, in steps.
constexpr int DEPTH_MOST = 20;

// What seeker was asked for one position: its program's words (the command, "-d", the depth,
// "-r" and "{seed}"), the seed, the record. `seeker` holds the program and any words before its
// options. The time written to the game-state file is only the runner's limit: the depth bounds
// the search.
match::bot_request seeker_request(const std::vector<std::string> &seeker, const question &q,
                                  int depth, unsigned seed);
// Seconds a position may take before seeker is stopped.
constexpr int POSITION_SECONDS = 600;

// seeker's judgement of one position, read from its reply and its "occ.log".
struct judged_position {
    bool answered = false;  // seeker ended well (a move, or an empty line when it has none)
    std::string why;        // why not, when it did not
    std::string move;       // its move in the record's notation (empty when it has none)
    bool searched = false;  // its search log held a completed row
    int depth = 0;
    int score = 0;     // from the side to move's point of view, as seeker prints it
    std::string line;  // the principal variation as seeker writes it: "d1-d2 d2-d3 ..."
};
judged_position judge_position(const question &q, const match::bot_reply &reply,
                               const std::string &occ_log);

// seeker's line split into whole turns in the record's notation (play/hint_answer.h): the hint
// writes its line the same way.
using play::line_turns;

// The marks of a move that lost much, from the most to the least: each the least loss, in
// seeker's score units from the mover's side, that earns it.
struct mark_kind {
    const char *kind;
    const char *text;
    int at_least;
};
extern const mark_kind MARKS[2];

// White's chance to win at a score from white's side, from the fitted curve (play/win_curve.h).
using play::white_chance;

// The analysis as the pages read it (the "analysis" object of the game's data): each position
// of questions_of(record_text) with judged[i] its judgement, the marks, losses, chances and the
// count of marks per side. `judged` holds a judgement for each position from the start, or for
// fewer while an analysis is under way: the positions past them have no score yet. Throws
// std::invalid_argument when the text holds no game or there are more judgements than positions.
nlohmann::json describe(std::string_view record_text, const std::vector<judged_position> &judged,
                        int depth, unsigned seed);

}  // namespace analysis
