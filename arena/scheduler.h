// Playing the games of a tournament several at once, each on a thread of its own, while
// watching for Ctrl-C.
#pragma once

#include <functional>

#include "arena/game.h"

namespace arena {

// From now on Ctrl-C and termination requests stop the games (finished ones are kept) instead of
// ending the program, and a bot that closes its pipe early does not end it either.
void catch_interrupts();

struct schedule {
    int games = 0;  // games 1 .. games
    int jobs = 1;   // played at once
    // Whether a game was finished before (a resumed tournament): it is not played again.
    std::function<bool(int game)> finished_before;
    // The game to play as number `game`; its `stop` is set by the scheduler.
    std::function<game_setup(int game)> setup;
    // Called on the scheduler's thread for each finished game, never for an abandoned one;
    // false for an error of arena's own, which stops the tournament.
    std::function<bool(const game_result &)> finished;
    // True once no more games are needed (the sequential test has decided).
    std::function<bool()> decided;
};

enum class schedule_end {
    all_played,   // every game played, or stopped as decided
    failed,       // `finished` failed
    interrupted,  // Ctrl-C: games still running were abandoned
};

// Keeps `jobs` games running until all are played, `decided` holds, `finished` fails or Ctrl-C
// comes; games still running then are stopped and leave no trace.
schedule_end run_schedule(const schedule &s);

}  // namespace arena
