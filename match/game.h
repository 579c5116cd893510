// One whole game between two bot commands, refereed: the setups, then turns until the game ends,
// each answer asked through the bot protocol and judged by the referee.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/types.h"
#include "match/end.h"

namespace match {

struct game_setup {
    int number = 1;
    std::vector<std::string> command[2];  // the words of the white and the black bot command
    std::string name[2];                  // the bots' names in the tournament
    // When not empty: the setup line arena writes for that side from the setup book, in place of
    // asking the bot for its setup.
    std::string book_setup[2];
    unsigned seed = 1;           // put in place of {seed}
    int tcmove = 2;              // seconds per move, written to the game-state file
    int bot_tcmove[2] = {0, 0};  // a side's own seconds per move; 0: tcmove
    double margin = 2.0;         // extra seconds before a bot is stopped
    int max_turns = 300;         // turns after which the game is drawn
    std::filesystem::path base;  // relative paths in the commands are taken from here
    std::filesystem::path work;  // the game's folder: a working directory per side
    const std::atomic<bool> *stop = nullptr;
    std::function<void(const std::string &)> show;  // told of each record line as played
};

struct game_result {
    int number = 0;
    bool stopped = false;  // abandoned because the tournament stopped: not a result
    // Not empty: the game ended in a fault of ours, not of a bot (the message, naming the path
    // and the reason): not a result for anyone.
    std::string harness_fault;
    int winner = -1;  // 0 white, 1 black, -1 draw
    end_reason reason = end_reason::none;
    std::string detail;        // for a fault: the label, the offending answer and what was wrong
    std::string fault_stderr;  // for a bot that failed to answer: its last line of stderr
    int turns = 0;             // turns played (both sides)
    double seconds[2] = {0, 0};
    std::vector<std::string> record;  // setup and move lines with their labels
    // The seconds the bot took for each line of `record` (0 for a setup from the book).
    std::vector<double> move_seconds;
    position final_position{};
};

// The working directory of one side, below the game's folder: "white" or "black".
std::filesystem::path side_dir(const std::filesystem::path &work, int side);

game_result play_bot_game(const game_setup &g);

}  // namespace match
