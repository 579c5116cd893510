// games.jsonl: every finished game of a tournament in one file, one JSON object per line (JSON
// Lines), appended as each game finishes. The README describes the fields.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "arena/results_file.h"

namespace arena {

extern const char ARCHIVE_FILE[];  // "games.jsonl"

// One game as the archive keeps it: its row of results.csv and what the row leaves out.
struct archived_game {
    result_row row;
    std::string book[2];     // the setups from the book; empty when the bots set up themselves
    int tcmove[2] = {0, 0};  // each side's seconds per move
    double margin = 0;
    std::string start, end;            // UTC, "2027-01-03T21:30:00Z"
    std::vector<std::string> record;   // setup and move lines with their labels
    std::vector<double> move_seconds;  // per line of `record`, whole milliseconds
    // For the tournament page: the board after the setups and the squares each move line
    // changes (see viewer::board_track).
    std::string start_board;
    std::vector<std::string> board_changes;
    bool operator==(const archived_game &) const = default;
};

// The game's line of the archive, line end included.
std::string archive_line(const archived_game &game);

// The game of one line (without its line end); false when it is not a whole entry.
bool read_archive_line(std::string_view line, archived_game *game);

// The whole entries of an archive's text, in file order; a torn last line is left out.
std::vector<archived_game> read_archive(std::string_view text);

// The entries of the archive file (none when there is none); false with *error set when the
// file exists but cannot be read.
bool read_archive_file(const std::filesystem::path &file, std::vector<archived_game> *games,
                       std::string *error);

// The entry of game `number`, the last one when there are several; false when there is none.
bool find_archived_game(const std::vector<archived_game> &games, int number, archived_game *game);

// "2027-01-03T21:30:00Z": a time as the archive writes it.
std::string utc_text(std::chrono::system_clock::time_point t);

// Moves that took longer than the bot's seconds per move but stayed within the margin, by bot.
struct over_time {
    int moves = 0;
    double worst = 0;     // the longest such move, in seconds
    int worst_limit = 0;  // the seconds per move it was over
};
using over_time_by_bot = std::map<std::string, over_time>;

// Adds the moves over time of `game` to *by_bot.
void count_over_time(const archived_game &game, over_time_by_bot *by_bot);

// "over time: 14 moves, worst 2.5 s of 1 s" for each bot with such moves, one line each.
std::string over_time_text(const over_time_by_bot &by_bot);

// The archive opened to add games. A torn last entry (an interrupted write) is cut off, and so
// are the entries of games that `finished` does not hold (written before results.csv was, then
// interrupted): those games are played again. The file is never reached through a link.
class archive_writer {
public:
    ~archive_writer();
    bool open(const std::filesystem::path &file, const std::set<int> &finished, std::string *error);
    // Writes the game's line whole; false with *error set when it cannot.
    bool append(const archived_game &game, std::string *error);

private:
    std::filesystem::path file_;
    int fd_ = -1;
};

}  // namespace arena
