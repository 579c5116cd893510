// arena's command line: the options with their defaults and checks, the usage and the version.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "arena/pairs.h"
#include "arena/setup_book.h"
#include "arena/stats.h"

namespace arena {

// A bot of the tournament: its name (A and B for two bare commands) and its command as given;
// from a bots file also the folder its files are found from and its own seconds per move.
struct bot_entry {
    bot_entry() = default;
    bot_entry(std::string bot_name, std::string bot_command)
        : name(std::move(bot_name)), command(std::move(bot_command)) {}

    std::string name, command;
    std::string folder;  // empty: the folder arena was started in
    int tcmove = 0;      // 0: the tournament's --tcmove
    bool operator==(const bot_entry &) const = default;
};

struct options {
    std::vector<bot_entry> bots;  // in the order given; the first is anchored at 0 Elo
    tournament_format format = tournament_format::round_robin;
    std::string setups;  // the setup book's file; empty: the bots set up themselves
    // The order in which each pairing plays the book's lines.
    setups_order setups_sequence = setups_order::sequential;
    int games = 2;  // with more than two bots, by default one pair per pairing
    int jobs = 0;   // 0: the number of cores
    int tcmove = 2;
    double margin = 2.0;
    int max_turns = 300;
    unsigned long long seed = 0;
    std::string out;
    bool sprt = false;
    double elo0 = 0, elo1 = 0;
    double alpha = 0.05, beta = 0.05;         // the test's error rates
    sprt_model model = sprt_model::logistic;  // what ELO0 and ELO1 measure
    int report = 0;                           // a summary every this many finished games; 0: none
    enum class keep_folders { all, faults, none } keep = keep_folders::faults;
    bool pages = false;  // a record and page of its own for every game
    int analyse = 0;     // the depth at which the games with pages are analysed; 0: none
    bool resume = false, quiet = false, show = false, help = false, version = false;
    std::string cluster;  // the Dask scheduler's address; empty: the games run here
    // The hidden modes of a cluster worker's task (cluster.h).
    bool play_pair = false, check_bots = false;

    // Which options were given on the command line, by name without "--".
    std::vector<std::string> given;
    bool was_given(const std::string &name) const;
};

// --keep's words: all, faults, none.
const char *keep_name(options::keep_folders k);
bool keep_from_name(const std::string &name, options::keep_folders *k);

// Why `name` cannot name a bot ("" when it can): letters, digits and "._+-", not "draw".
std::string bad_bot_name(const std::string &name);

// Reads the command line; false with *error set on a mistake.
bool parse_options(int argc, char **argv, options *o, std::string *error);

extern const char USAGE[];

// "arena 1.1.0": the program and the project's version.
std::string version_text();

// A whole number from lo to hi, or a finite number, written in s and nothing else.
bool read_int(const std::string &s, long long lo, long long hi, long long *v);
bool read_double(const std::string &s, double *v);

}  // namespace arena
