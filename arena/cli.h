// arena's command line: the options with their defaults and checks, the usage and the version.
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
    double alpha = 0.05, beta = 0.05;  // the test's error rates
    int report = 0;                    // a summary every this many finished games; 0: none
    enum class keep_folders { all, faults, none } keep = keep_folders::all;
    bool resume = false, quiet = false, show = false, help = false, version = false;
    std::string cluster;  // the Dask scheduler's address; empty: the games run here
    // The hidden modes of a cluster worker's task (cluster.h).
    bool play_pair = false, check_bots = false;

    // Which options were given on the command line, by name without "--".
    std::vector<std::string> given;
    bool was_given(const std::string &name) const;
};

// Reads the command line; false with *error set on a mistake.
bool parse_options(int argc, char **argv, options *o, std::string *error);

extern const char USAGE[];

// "arena 1.1.0": the program and the project's version.
std::string version_text();

// A whole number from lo to hi, or a finite number, written in s and nothing else.
bool read_int(const std::string &s, long long lo, long long hi, long long *v);
bool read_double(const std::string &s, double *v);

}  // namespace arena
