// What arena prints while a tournament runs: the opening lines, with --show the record lines as
// played, a progress line per finished game, and the summary at the end (and with --report
// every few games).
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "arena/cli.h"
#include "arena/results_file.h"
#include "arena/stats.h"
#include "core/types.h"

namespace arena {

extern const char SUMMARY_FILE[];  // "summary.txt"

// The results of the bot named `a` against the bot named `b` in `done`, with the complete pairs.
tally tally_of(const finished_games &done, const std::string &a, const std::string &b);

// The summary of the games in `done`: each bot's wins, losses, draws and score, the draw ratio
// and the endings. With two bots also the Elo difference of the first over the second with its
// 95 % interval and the likelihood of superiority, the pair results and, with the test, its
// log-likelihood ratio and bounds; with more, the crosstable and the ratings of all the bots.
std::string summary_text(const options &o, const finished_games &done);

class report {
public:
    // o.jobs is the number of games played at once.
    report(const options &o, std::filesystem::path out) : o_(o), out_(std::move(out)) {}

    void start(size_t already_finished);
    // A record line of game `game` as played (--show); called from the games' threads.
    void show_line(int game, const std::string &line);
    // The final board (--show) and the progress line of a game just added to `done`.
    void finished(const result_row &row, const position &final_position,
                  const finished_games &done);
    // The summary at the end, also written to SUMMARY_FILE, with the lines `more` after it.
    void summary(const finished_games &done, double seconds, const std::string &more = "");
    // The summary while the tournament runs (--report), also written to SUMMARY_FILE.
    void interim(const finished_games &done);
    void interrupted(int left);

private:
    void keep_summary(const std::string &text);

    const options &o_;
    std::filesystem::path out_;
    std::mutex mu_;  // one line at a time from every thread
};

}  // namespace arena
