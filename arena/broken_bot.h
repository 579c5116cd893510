// Telling a bot that cannot play from one that plays badly: a bot that fails at its very first
// request game after game (a wrong path, a missing interpreter, a crash at start-up) stops the
// tournament instead of losing every game the same way.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "arena/results_file.h"

namespace arena {

// Whether the bot named `name` lost the game of `row` at its first request (its setup, or with
// a setup book its first move): it crashed, ran out of time or ended without an answer before
// giving any.
bool failed_at_start(const result_row &row, const std::string &name, bool book);

// Which bot failed at the start of every one of its finished games, counted game by game: each
// game costs the same however many were counted before.
class start_failures {
public:
    // The bots by name; least[bot]: the games it must have finished before it is judged; book:
    // whether a setup book writes the setups.
    start_failures(const std::vector<std::string> &names, std::vector<int> least, bool book);
    void add(const result_row &row);
    // The bot (by place in the names) that failed at the start of every one of its finished
    // games, once there are at least least[bot] of them; -1 when there is none.
    int broken() const;
    int games(int bot) const { return games_[bot]; }
    // The numbers of the games in which the bot failed at its start, while it failed in every
    // one (at most least[bot] of them are kept).
    const std::vector<int> &failed_games(int bot) const { return failed_[bot]; }

private:
    std::map<std::string, int> places_;
    std::vector<int> least_, games_;
    std::vector<std::vector<int>> failed_;
    std::vector<bool> every_;  // every game of the bot so far failed at its start
    bool book_;
};

// The message that stops the tournament after the games `games` (their numbers, `last` the
// last of them): the bot, its command, how its last game ended, the last line of standard error
// it wrote then and the folder it ran in (when it is kept).
std::string broken_bot_message(const std::string &name, const std::string &command,
                               const result_row &last, const std::string &stderr_line,
                               std::vector<int> games, const std::string &folder);

}  // namespace arena
