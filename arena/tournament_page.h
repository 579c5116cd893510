// The tournament's page: index.html in the output folder, with the standings, the crosstable,
// the sequential test, the endings and every game, each replayed on the board from the archive
// (with seeker's analysis where arena made one) and linked to its own page where it has one.
// While the tournament runs, arena puts status.json beside it (the same data, with the boards of
// the games being played) in place whole, and the page, served by any static file server on the
// folder, reads it again every second. Opened as a file, the page shows the data it was last
// written with.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "arena/archive.h"
#include "arena/cli.h"
#include "arena/crosstable.h"
#include "arena/pairs.h"
#include "arena/results_file.h"

namespace arena {

extern const char PAGE_FILE[];    // "index.html"
extern const char STATUS_FILE[];  // "status.json"

class tournament_page {
public:
    tournament_page(const options &o, std::filesystem::path out, std::vector<std::string> names,
                    std::vector<pairing> pairings);

    // A game that started, and each record line as played: from any thread. A line writes
    // status.json when a quarter of a second has passed since it was last written.
    void started(int game, const std::string &white, const std::string &black);
    void line(int game, const std::string &line);
    // A game that finished (or had finished before a resumed tournament): it leaves the running
    // games and joins the finished ones.
    void finished(const result_row &row);
    // The analysis of a finished game (a JSON object), in the data as "analyses"[game].
    void analysed(int game, const std::string &analysis_json);

    // status.json, when a quarter of a second has passed since it was last written or `now`;
    // index.html as well every PAGE_EVERY finished games, and when `now`. False with *error set
    // when a file cannot be written, now or since the last call.
    bool write(bool now, bool ended, std::string *error);

    // The page data as JSON (what both files carry).
    std::string data_json(bool ended);

    static constexpr int PAGE_EVERY = 100;
    // The test's chart shows at most about this many points of its history.
    static constexpr size_t CHART_POINTS = 1000;

private:
    bool write_files(bool now, bool ended, std::string *error);  // with write_mu_ held

    struct running_game {
        std::string white, black;
        std::vector<std::string> record;
    };
    struct test_point {
        int games;
        double llr, elo, low, high;
    };

    const options &o_;
    std::filesystem::path out_;
    std::vector<std::string> names_;
    std::vector<pairing> pairings_;
    std::mutex mu_;  // guards what follows, up to the files
    finished_games done_;
    standings
        table_;  // the running tallies: a finished game costs the same however many came before
    // The finished games as the page lists them, made once per game: their JSON entries one
    // after another (comma-separated), the count of each ending and the words of each.
    std::string games_json_;
    std::string pages_json_;  // the games with pages of their own: "game":"file name", ...
    std::map<std::string, int> endings_;
    std::map<std::string, std::pair<std::string, std::string>> words_;
    std::map<int, running_game> running_;
    std::map<int, std::string> analyses_;  // by game
    std::vector<test_point> history_;      // the test after each finished game, with SPRT
    std::mutex write_mu_;                  // one writer of the files at a time; guards what follows
    std::string error_;                    // the first write that failed
    std::chrono::steady_clock::time_point last_write_{};
    size_t page_written_at_ = 0;  // finished games when index.html was last written
};

// The command that serves the folder `out` for the page, as arena prints it.
std::string serve_command(const std::filesystem::path &out);

}  // namespace arena
