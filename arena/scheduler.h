// Playing the games of a tournament several at once, each on a thread of its own, while
// watching for Ctrl-C.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "match/game.h"

namespace arena {

// From now on Ctrl-C and termination requests stop the games (finished ones are kept) instead of
// ending the program, and a bot that closes its pipe early does not end it either.
void catch_interrupts();

// Set once Ctrl-C or a termination request came, after catch_interrupts.
const std::atomic<bool> &interrupt_flag();

// Ctrl-C and termination requests call `on_stop` (which may only set a flag), and a reader that
// closes its pipe early ends no write with a signal.
void catch_stop_signals(void (*on_stop)(int));

struct schedule {
    int games = 0;  // games 1 .. games
    int jobs = 1;   // played at once
    // Whether a game was finished before (a resumed tournament): it is not played again.
    std::function<bool(int game)> finished_before;
    // The game to play as number `game`; its `stop` is set by the scheduler.
    std::function<match::game_setup(int game)> setup;
    // Called on the scheduler's thread for each finished game, never for an abandoned one;
    // false for an error of arena's own, which stops the tournament.
    std::function<bool(const match::game_result &)> finished;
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

// The same schedule played on the workers of the Dask cluster whose scheduler is at `address`
// (see cluster.h): games 2k-1 and 2k go to a worker as one task, and `finished` is called for
// each of them here, as they come back. Every worker is checked first, with every bot of the
// schedule. The tasks sent ahead are at most pairs_in_flight of the workers' threads, so that
// SPRT can stop the tournament early. A pair half finished before plays only its missing game. A
// lost scheduler, a failed check or a pair failing on the cluster stop the tournament as `failed`,
// with a message; finished games are kept.
schedule_end run_schedule_on_cluster(const schedule &s, const std::string &address);

// The pairs sent to the cluster and not reported yet, at most, with `threads` threads in all its
// workers: IN_FLIGHT_PER_THREAD per thread (one playing, one waiting on its worker), and two.
constexpr int IN_FLIGHT_PER_THREAD = 2;
int pairs_in_flight(int threads);

}  // namespace arena
