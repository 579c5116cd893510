// The option scanner shared by both programs. Each program hands it its own table.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "driver/settings.h"

struct option_def {
    const char *word;  // recognised only by an exact, whole match
    enum kind_t { version, flag, value } kind;
    // Takes the option's value (null for a flag) into the settings and returns an error message,
    // or null.
    const char *(*apply)(settings &s, const char *value);
};

struct scan_result {
    enum outcome_t { run, show_version, error } outcome = run;
    const char *message = nullptr;        // the error message, newline included
    std::vector<std::string> positional;  // the first three positional arguments
};

constexpr int POSITIONAL_MAX = 3;

// Applies the options of argv to s, in order.
scan_result scan_options(std::span<const option_def> table, int argc, char **argv, settings &s);

// Lenient number reading: the longest prefix that reads as a number, 0 when there is none.
double option_double(const char *v);
int option_int(const char *v);

// Options both programs share.
const char *set_time_level(settings &s, const char *v);  // -t
const char *set_setup_file(settings &s, const char *v);  // -1
const char *set_seed_unsigned(settings &s,
                              const char *v);  // -r taken as unsigned: only 0 is refused
const char *set_seed_positive(settings &s, const char *v);  // -r: 0 and negative values are refused

// Reads the "tcmove=" line of a game-state file into s.time_level. 1 when a value was stored.
int read_gamestate(const char *file, settings &s);

// seeker's limit: -t or -d as scanned, else the game-state file (null: none named), else depth 8.
void settle_search_limit(const char *state_file, settings &s);
