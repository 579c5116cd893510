// A game record replayed to its request line, as the driver replays it, for the micro-benchmarks:
// the position to move in, linked through `his` to the game before it.
#pragma once

#include <string>
#include <vector>

#include "core/types.h"

namespace bench {

class record_position {
public:
    // Needs the keys drawn (build_zobrist_table) before it is made.
    explicit record_position(const std::string &path);
    record_position(const record_position &) = delete;
    record_position &operator=(const record_position &) = delete;

    bool ok() const { return ok_; }
    // The position the request line asks about.
    position *at() { return &history_[static_cast<size_t>(last_)]; }

private:
    std::vector<position> history_;  // never reallocated: the positions point at each other
    int last_ = 0;
    bool ok_ = false;
};

// The records the bench searches, in bench/records: both openings, a middle and a late game.
std::vector<std::string> bench_records();
// Their short names ("midgame").
std::string record_name(const std::string &path);

}  // namespace bench
