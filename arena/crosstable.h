// The crosstable of a tournament: each bot's points and games against each other bot.
#pragma once

#include <string>
#include <vector>

#include "arena/pairs.h"
#include "arena/results_file.h"

namespace arena {

struct score {
    double points = 0;
    int games = 0;
    bool operator==(const score &) const = default;
};

// table[i][j]: what bot i scored against bot j (bots by place in `names`).
using score_table = std::vector<std::vector<score>>;

// The crosstable of the games in `done` between the bots named `names`; games of other bots
// are left out.
score_table crosstable_of(const std::vector<std::string> &names, const finished_games &done);

// The table as text, one row per bot with its total score at the end: "7.5/10" in the row of
// the bot that scored, "-" where a bot meets itself, nothing where the format pairs no games.
std::string crosstable_text(const std::vector<std::string> &names,
                            const std::vector<pairing> &pairings, const score_table &table);

}  // namespace arena
