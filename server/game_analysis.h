// A finished game's analysis on request: seeker's judgement of every position, worked out by the
// analysis library's runner (seeker a process per position, a few at once, in the store's
// scratch folder) on a thread of its own, never a request's. One analysis a game at a time and
// a few over all games; what is known so far is read while it runs, and the whole analysis is
// kept in the game's folder ("analysis.json") so that the replay page shows it at once. A game
// taken away or a server stopping ends its analysis: its seekers are stopped and nothing is
// written.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "analysis/analysis.h"
#include "server/game_store.h"

namespace server {

// The file of a game's folder that keeps its analysis.
inline constexpr const char *ANALYSIS_FILE = "analysis.json";

struct analysis_settings {
    std::vector<std::string> seeker;  // the program and any words before its options
    int jobs = 1;                     // positions of one analysis asked at once
    int most_at_once = 2;             // analyses worked out at once, over all games
    // Where seeker's scratch folders are made (the store's scratch folder).
    std::filesystem::path scratch;
};

class game_analysis {
public:
    game_analysis(game_store &store, analysis_settings s);
    ~game_analysis();
    game_analysis(const game_analysis &) = delete;
    game_analysis &operator=(const game_analysis &) = delete;

    struct answer {
        int status;
        nlohmann::json body;
    };
    // Starts the game's analysis at `depth` steps: 409 when the game is not over or its analysis
    // is under way, 503 while most_at_once others are or the server is stopping; 202 and the
    // state (as state() gives it) when started.
    answer start(const std::shared_ptr<game_slot> &slot, int depth);
    // What is known of the game's analysis: {"state": "none" | "running" | "done" | "failed",
    // "done", "total", "depth", "seed", "analysis" (the positions answered so far, described;
    // null when there is none), "error"}.
    answer state(const std::shared_ptr<game_slot> &slot);

    // The game was taken away: its analysis is stopped and waited for, and forgotten.
    void forget(const std::string &id);
    // Stops every analysis and waits for them; later requests get 503.
    void stop();

private:
    struct job;
    void run(std::shared_ptr<job> j, std::shared_ptr<game_slot> slot);
    static nlohmann::json state_of(job &j);

    game_store &store_;
    analysis_settings settings_;
    std::mutex lock_;
    bool stopping_ = false;                             // under lock_
    std::map<std::string, std::shared_ptr<job>> jobs_;  // under lock_: by game
};

}  // namespace server
