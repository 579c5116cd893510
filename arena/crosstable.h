// The crosstable of a tournament: each bot's points and games against each other bot.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "arena/pairs.h"
#include "arena/results_file.h"
#include "arena/stats.h"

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

// The running results of a tournament, game by game: what each bot did against each other, its
// complete pairs included. Adding a game costs the same however many were added before, so a
// long tournament never walks its finished games again.
class standings {
public:
    explicit standings(std::vector<std::string> names);
    // Adds the game of `row`; games of other bots are left out. A pair counts once both its
    // games are added, in either order.
    void add(const result_row &row);
    // The results of bot a against bot b (by place in the names).
    const tally &between(int a, int b) const { return tallies_[a * names_.size() + b]; }
    // The place of the bot named `name` in the names; -1 when it has none.
    int place(const std::string &name) const;
    const std::vector<std::string> &names() const { return names_; }
    // The table of crosstable_of.
    score_table table() const;

private:
    std::vector<std::string> names_;
    std::unordered_map<std::string, int> places_;
    std::vector<tally> tallies_;  // by a * bots + b
    // Games added whose pair's other game is not, by number.
    std::unordered_map<int, result_row> half_pairs_;
};

// The table as text, one row per bot with its total score at the end: "7.5/10" in the row of
// the bot that scored, "-" where a bot meets itself, nothing where the format pairs no games.
// Bots by place in `names`; the work grows as the square of the bots.
std::string crosstable_text(const std::vector<std::string> &names,
                            const std::vector<pairing> &pairings, const score_table &table);

}  // namespace arena
