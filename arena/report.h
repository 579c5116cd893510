// What arena prints while a tournament runs: the opening lines, with --show the record lines as
// played, a progress line per finished game, and the summary at the end (and with --report
// every few games).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "arena/cli.h"
#include "arena/crosstable.h"
#include "arena/results_file.h"
#include "arena/stats.h"
#include "core/types.h"

namespace arena {

extern const char SUMMARY_FILE[];     // "summary.txt"
extern const char CROSSTABLE_FILE[];  // "crosstable.txt"

// The widest crosstable the summary shows; a wider one is left to CROSSTABLE_FILE.
constexpr size_t WIDEST_CROSSTABLE = 100;

// The summary of the games in `done`: each bot's wins, losses, draws and score, the draw ratio
// and the endings. With two bots also the Elo difference of the first over the second with its
// 95 % interval and the likelihood of superiority, the pair results and, with the test, its
// log-likelihood ratio and bounds; with more, the crosstable (when it fits in WIDEST_CROSSTABLE
// columns) and the ratings of all the bots.
std::string summary_text(const options &o, const finished_games &done);

// The whole crosstable of the games in `done`, however wide.
std::string whole_crosstable(const options &o, const finished_games &done);

// The test's result on the tallies of the first bot against the second.
sprt_result sprt_of(const options &o, const tally &t);

class report {
public:
    // o.jobs is the number of games played at once.
    report(const options &o, std::filesystem::path out) : o_(o), out_(std::move(out)) {}

    // The opening lines; `left`: the games still to play (of a resumed tournament).
    void start(size_t already_finished, int left);
    // A record line of game `game` as played (--show); called from the games' threads.
    void show_line(int game, const std::string &line);
    // The final board (--show) and the progress line of a game just added to the standings,
    // the done-th finished game of the tournament, with the time the rest may take.
    void finished(const result_row &row, const position &final_position, const standings &st,
                  size_t done);
    // The summary at the end, also written to SUMMARY_FILE, with the lines `more` after it.
    void summary(const finished_games &done, double seconds, const std::string &more = "");
    // The summary while the tournament runs (--report), also written to SUMMARY_FILE.
    void interim(const finished_games &done);
    void interrupted(int left);

private:
    void keep_summary(const std::string &text, const finished_games &done);
    // The expected time to the end, for the progress line; empty when nothing is known yet.
    std::string eta(const standings &st, size_t done) const;

    const options &o_;
    std::filesystem::path out_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    size_t finished_before_ = 0;
    std::mutex mu_;  // one line at a time from every thread
};

}  // namespace arena
