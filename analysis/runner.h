// A game's analysis worked out natively: seeker run as a process per position, a few at once,
// each in a scratch folder of its own that is removed after, asked as any harness asks a bot.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"

namespace analysis {

struct run_settings {
    std::vector<std::string> seeker;  // the program and any words before its options
    int depth = DEFAULT_DEPTH;
    unsigned seed = 1;
    int jobs = 1;  // positions asked at once
    // Where the scratch folders are made; the system's temporary folder when empty.
    std::filesystem::path scratch;
    int niceness = 0;
    const std::atomic<bool> *stop = nullptr;
    // After each position: how many are done of how many.
    std::function<void(int done, int total)> progress;
    // Each judgement as it comes, with the position's place in questions_of's list (called
    // before `progress`, one call at a time, the positions in any order).
    std::function<void(size_t index, const judged_position &)> judged;
};

struct run_result {
    bool ok = false;
    std::string error;  // why not: no game in the record, or the position seeker did not answer
    std::vector<judged_position> judged;
    nlohmann::json analysis;  // describe()'s object
};

// The seeker that stands beside the running program: in its folder as installed, one folder up in
// the build tree; "seeker" when neither has one.
std::string seeker_beside_self();

// Asks seeker about every position of the game in record_text (questions_of) and describes the
// answers. Fails when the text holds no game, or seeker did not answer a position (its fault or
// ours: the error names the position and why).
run_result analyse_record(std::string_view record_text, const run_settings &s);

}  // namespace analysis
