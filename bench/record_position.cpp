/*
 * Loads a record by handing the open file to replay_record, with a record_replay working in
 * history_. The distance from start() to current() then gives the index of the position reached.
 * The helpers list the bench records and turn paths into names.
 */
#include "bench/record_position.h"

#include <cstdio>

#include "notation/replay.h"

namespace bench {

namespace {

constexpr int HISTORY = 2000;

}  // namespace

record_position::record_position(const std::string &path) : history_(HISTORY) {
    FILE *f = fopen(path.c_str(), "r");
    if (f == nullptr) return;
    record_replay game(history_);
    const replay_end end = replay_record(f, game);
    fclose(f);
    last_ = static_cast<int>(game.current() - game.start());
    // A replay that ends any other way still sets last_, but ok() stays false.
    ok_ = end.kind == replay_end::move_request;
}

std::vector<std::string> bench_records() {
    std::vector<std::string> out;
    for (const char *name : {"opening_white", "opening_black", "midgame", "lategame"})
        out.push_back(std::string(BOTS_BENCH_RECORDS) + "/" + name + ".txt");
    return out;
}

std::string record_name(const std::string &path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
        name.resize(name.size() - 4);
    return name;
}

}  // namespace bench
