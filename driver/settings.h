// Settings written once at start-up and read elsewhere, and the search counters shared by the
// move choosers.
#pragma once

#include <cstdio>
#include <string>

#include "core/types.h"

extern double time_level;  // seconds allowed for the move; 0 = not yet settled
extern int step_level;     // depth limit in steps; 0 = none
extern int playrand;       // random play (seeker's -d 0)
extern unsigned rseed;     // seed of the random stream; 0 = from the clock
extern std::string sfile;  // setup file; empty = none
extern int debug;          // roller's -d: write the logs and the debug lines
extern int bot;            // roller's -b: play
extern FILE *flog;         // "occ.log", or null when not written
extern FILE *fgme;         // "game.log", or null when not written

extern u64 nodec;          // steps made during the search (roller: distinct moves)
extern double start_time;  // seconds on the wall clock when the choice began
extern int abort_flag;     // the time allowance is spent
