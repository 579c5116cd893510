// A tournament between two bot commands: the command line, games in pairs with the colours
// swapped, several at once, each written to disk as it finishes, the summary, and resuming.
#pragma once

#include <string>
#include <vector>

namespace arena {

struct options {
    std::string bot[2];  // A and B, as given
    int games = 2;
    int jobs = 0;  // 0: the number of cores
    int tcmove = 2;
    double margin = 2.0;
    int max_turns = 300;
    unsigned long long seed = 0;
    std::string out;
    bool sprt = false;
    double elo0 = 0, elo1 = 0;
    bool resume = false, quiet = false, show = false, help = false;

    // Which options were given on the command line, by name without "--".
    std::vector<std::string> given;
    bool was_given(const std::string &name) const;
};

// Reads the command line; false with *error set on a mistake.
bool parse_options(int argc, char **argv, options *o, std::string *error);

extern const char USAGE[];

// The number put in place of {seed} in game `game` (1, 2, ...): the same for both games of a
// pair, between 1 and 2^31 - 2, so every bot accepts it.
unsigned game_seed(unsigned long long base, int game);

// One line of results.csv split into its fields (quotes as written by arena).
std::vector<std::string> csv_fields(const std::string &line);

// Runs the whole program: returns the exit status (0: the tournament ran to its end; 1: an
// error of arena's own; 130: interrupted, finished games kept).
int run_arena(int argc, char **argv);

}  // namespace arena
