// The option scanner shared by both programs. Each program hands it its own table.
#pragma once

#include <span>
#include <string>
#include <vector>

struct option_def {
    const char *word;  // recognised only by an exact, whole match
    enum kind_t { version, flag, value } kind;
    // Takes the option's value (null for a flag) and returns an error message, or null.
    const char *(*apply)(const char *value);
};

struct scan_result {
    enum outcome_t { run, show_version, error } outcome = run;
    const char *message = nullptr;        // the error message, newline included
    std::vector<std::string> positional;  // the first three positional arguments
};

constexpr int POSITIONAL_MAX = 3;

scan_result scan_options(std::span<const option_def> table, int argc, char **argv);

// Lenient number reading: the longest prefix that reads as a number, 0 when there is none.
double option_double(const char *v);
int option_int(const char *v);

// Options both programs share.
const char *set_time_level(const char *v);     // -t
const char *set_setup_file(const char *v);     // -1
const char *set_seed_unsigned(const char *v);  // -r taken as unsigned: only 0 is refused
const char *set_seed_positive(const char *v);  // -r: 0 and negative values are refused

// Reads the "tcmove=" line of a game-state file into time_level. 1 when a value was stored.
int read_gamestate(const char *file);

// seeker's limit: -t or -d as scanned, else the game-state file (null: none named), else depth 8.
void settle_search_limit(const char *state_file);
