// results.csv: one row per finished game, written and read by the code below and nothing else.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "match/referee.h"

namespace arena {

extern const char RESULTS_FILE[];  // "results.csv"
extern const char CSV_HEADER[];    // its first line, with the line end
// The first line of a results file written before bots had names: its rows have no name
// columns and are read as games of A against B.
extern const char CSV_HEADER_UNNAMED[];

// One finished game. Its line holds the columns of CSV_HEADER; `result` ("1-0", "0-1",
// "1/2-1/2") and `winner` (the winning bot's name or "draw") both come from `winner`.
struct result_row {
    int game = 0;
    std::string white_name, black_name;  // the bots' names
    std::string white, black;            // the bot commands as given
    unsigned seed = 0;                   // put in place of {seed}
    int winner = -1;                     // 0 white, 1 black, -1 draw
    match::end_reason reason = match::end_reason::none;
    int turns = 0;
    double seconds[2] = {0, 0};  // whole milliseconds, as written
    std::string detail;          // escaped text (see escape.h)

    // The points of the bot named `name`: 1, 0.5 or 0 (0 also when it did not play).
    double points_of(const std::string &name) const;
    bool operator==(const result_row &) const = default;
};

// The finished games of a tournament, by number.
using finished_games = std::map<int, result_row>;

// "1-0", "0-1" or "1/2-1/2" for a winner 0 (white), 1 (black) or -1 (a draw).
const char *result_text(int winner);

// Seconds rounded to whole milliseconds, the way a row keeps them.
double row_seconds(double s);

// The row as its line of results.csv, line end included.
std::string csv_line(const result_row &row);

// The rows of a results.csv text. A row is read only when it is whole: ended by its line end,
// with all its columns and values that make sense; the header, a torn last row (an interrupted
// write) and anything else are left out, and those games are played again.
std::vector<result_row> read_rows(std::string_view text);

// The finished games of a results file, by game number; none when there is no file.
std::map<int, result_row> read_results_file(const std::filesystem::path &file);

// One CSV line (without its line end) split into its fields; empty for a torn line.
std::vector<std::string> csv_fields(const std::string &line);

// results.csv opened to add rows; a new file gets the header first, and a file written before
// bots had names is first rewritten whole with the names (its torn rows left out).
class results_writer {
public:
    ~results_writer();
    // False with *error set when the file cannot be opened or written.
    bool open(const std::filesystem::path &file, std::string *error);
    // Writes the row whole and flushes it, so that an interrupted tournament keeps it.
    bool append(const result_row &row);

private:
    bool put(const std::string &text);
    FILE *f_ = nullptr;
};

}  // namespace arena
