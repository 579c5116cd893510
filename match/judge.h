// The one judge of a bot's reply: what a reply to the setup or turn due does to the game. A
// tournament's game and a person's game both ask it, so that the same reply ends a game the same
// way, with the same detail, wherever it is played.
#pragma once

#include <string>

#include "match/bot_runner.h"
#include "match/end.h"
#include "match/referee.h"

namespace match {

// What a reply does to the game.
struct reply_effect {
    enum kind_t {
        stopped,        // its caller stopped the bot: nothing is judged
        harness_fault,  // our side could not ask the bot: no one's fault, `harness` says why
        ends,           // the bot loses: `end` says why
        accepted,       // the referee accepted the answer: `line` is to be appended
    } kind = stopped;
    game_end end;              // ends: the bot's loss; accepted: the end after it, no detail
    std::string line;          // accepted: the label and the accepted text
    std::string fault_stderr;  // ends: the bot's last stderr line, kept beside a fault
    std::string harness;       // harness_fault: what went wrong
};

// Judges `reply`, the answer of the bot of `side` to `label`: a reply that is no answer ends the
// game as reply_fault says; otherwise the referee is asked once, for side's setup while that side
// has none, else for the turn, and the refusal (with the bot's last stderr line for a blank
// answer) ends the game or the accepted answer becomes the line.
reply_effect judge_reply(referee &ref, int side, const std::string &label, const bot_reply &reply);

}  // namespace match
