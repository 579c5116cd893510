// Answering the move request of a game record in this process, exactly as `seeker -d DEPTH -r
// SEED` does, with the search timed and its steps counted. The bench command and the test that
// pins the search's node counts share it.
#pragma once

#include <string>

#include "core/types.h"

namespace bench {

struct search_result {
    bool answered = false;     // the record ended in a move request and the search ran
    u64 nodes = 0;             // steps made by the search: what seeker logs as the node count
    double seconds = 0.0;      // the search alone, from its start to its variation
    double cpu_seconds = 0.0;  // of it, the time this process ran: less sensitive to a busy machine
    std::string move;          // the answer, as seeker prints it
    std::string line;          // the variation of the last completed iteration, as coordinate text
};

// Replays the record with the driver and searches the position it asks a move for. Every run
// starts from the state a fresh process has: the keys drawn again from `seed` and a fresh
// searcher (empty tables, no killers, a new list of first moves). Nothing is printed and no log
// is written.
search_result search_record(const std::string &record, int depth, unsigned seed);

}  // namespace bench
