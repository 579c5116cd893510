// What differs between the two programs, declared once per program and handed to the shared
// driver. Each program's main is this table and a call to run_program.
#pragma once

#include <span>

#include "core/types.h"
#include "driver/options.h"
#include "driver/settings.h"

struct program {
    const char *name;     // in messages about the files it is given
    const char *version;  // written by -v
    const char *usage;    // printed for --help or -h as the only argument
    std::span<const option_def> options;
    // true: both logs are opened before the options are read (so they exist after -v or a bad
    // option); false: they are opened after the options, and only under -d.
    bool logs_always;
    // true: the search limit comes from -t/-d, else the game-state file, else depth 8.
    bool reads_gamestate;
    // true: plays only when -b was given.
    bool needs_play_flag;
    // Default setup shuffling: swaps made, and whether they are made without random play.
    int shuffle_swaps;
    bool always_shuffle;
    // Spends 2 to 11 extra draws before answering a bare "1b".
    bool draws_before_black_setup;
    // A record line without step words ends the run ("hit a passing move") instead of passing.
    bool refuses_pass;
    // The move chooser: the variation whose first turn is played. Each call makes a fresh
    // chooser for the settings.
    pv_t (*begin_search)(const settings &set, position *p);
};

// Start-up (the settings built from the command line), then the game record: returns the
// process exit status.
int run_program(const program &prog, int argc, char **argv);
