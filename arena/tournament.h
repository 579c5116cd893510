// A tournament between bots from start to end: the output folder, resuming, the
// checks before the first game, the games and what each finished game leaves behind.
#pragma once

namespace arena {

// Runs the whole program: returns the exit status (0: the tournament ran to its end; 1: an
// error of arena's own; 130: interrupted, finished games kept).
int run_arena(int argc, char **argv);

}  // namespace arena
