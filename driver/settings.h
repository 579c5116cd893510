// A program's settings: built once from its command line (and seeker's game-state file) and
// handed down to the driver and the move chooser.
#pragma once

#include <cstdio>
#include <string>

// The time allowance of a search bounded by its depth alone: more seconds than any search takes.
constexpr double NO_TIME_LIMIT = 999999.0;

struct settings {
    double time_level = 0.0;  // seconds allowed for the move; 0 = not yet settled
    int step_level = 0;       // depth limit in steps; 0 = none
    int playrand = 0;         // random play (seeker's -d 0)
    unsigned rseed = 0;       // seed of the random stream; 0 = from the clock
    std::string sfile;        // setup file; empty = none
    int debug = 0;            // roller's -d: write the logs and the debug lines
    int bot = 0;              // roller's -b: play
    int nopass = 0;           // roller's -np: only moves of the greatest step count
    int notrap = 0;           // roller's -xn: avoid moves that capture anything
    int noselftrap = 0;       // roller's -xs: avoid moves that lose an own piece
    int advrabbit = 0;        // roller's -ar: prefer moves that advance a rabbit
    FILE *flog = nullptr;     // "occ.log", or null when not written
    FILE *fgme = nullptr;     // "game.log", or null when not written
};
