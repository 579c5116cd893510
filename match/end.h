// How a game ends: the one table of end reasons (the short name results.csv and the JSON API use,
// and the wording every page shows) and the one function that decides the end after a turn.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/types.h"

namespace match {

// How a game ended, or why an answer was refused.
enum class end_reason {
    none,
    goal,            // a rabbit reached its goal rank
    elimination,     // a side has no rabbits left
    immobilization,  // the side to move has no legal turn
    illegal,         // an answer breaking the rules
    unreadable,      // an answer that is not setup or move text
    no_answer,       // the bot ended without printing a line
    timeout,         // the bot ran past its time
    crash,           // the bot died or ended with a non-zero status
    max_turns,       // the game reached its turn limit: a draw
    resignation,     // a person gave the game up
};

// Whether the game was lost by a fault of a bot's answer: illegal, unreadable, no answer, a
// timeout or a crash.
bool is_fault(end_reason reason);

// The short name used in results.csv, the summary and the JSON API ("goal", "max-turns", ...).
const char *end_reason_name(end_reason r);
// end_reason_name read back; end_reason::none for an unknown name.
end_reason end_reason_from_name(std::string_view name);

// The colours as every page and file names them: "white", "black".
extern const char *const SIDE_NAME[2];

// The result as pages word it: "white wins", "black wins" or "draw" (winner -1).
std::string result_text(int winner);
// Why the game ended, in the words every page shows: "white has no rabbits left", "black's bot
// crashed", ... (winner 0, 1 or -1 for a draw). Empty for end_reason::none.
std::string end_reason_text(end_reason r, int winner);

// The end of a game: who won (-1 a draw or none yet), why, and what happened.
struct game_end {
    end_reason reason = end_reason::none;
    int winner = -1;
    std::string detail;
    bool over() const { return reason != end_reason::none; }
};

// How a record written for a person to keep says how its game ended: one word on a line of its
// own after the last turn, "#" then the result with '-' for its spaces, ':' and the reason's
// name ("#black-wins:resignation", "#draw:max-turns"). One word: the bots read a line of one word
// as the request that ends a record, so they stop there and answer as they would at the record's
// own request, and nothing after it is read.
std::string end_word(int winner, end_reason reason);
// end_word read back into *end (its detail left empty); false for any other word.
bool read_end_word(std::string_view word, game_end *end);

// Whether the game ends after a turn of `mover` that left the position `after`, checked in this
// order: a rabbit of the mover on its goal rank, one of the other side on its own, the other side
// without rabbits, the mover without rabbits, the other side without a legal turn
// (other_can_move; not checked when empty). reason none when the game goes on.
game_end turn_end(const position &after, int mover, const std::function<bool()> &other_can_move);

}  // namespace match
