// Games come in pairs: both games of a pair get the same seed, and the colours are swapped.
#pragma once

#include <string>

namespace arena {

// The bots by their place on the command line: A is 0, B is 1.
extern const char *const BOT_NAME[2];

// The bot (0 A, 1 B) that plays white in game `game` (1, 2, ...): A in odd-numbered games.
inline int white_bot(int game) { return game % 2 == 1 ? 0 : 1; }

// The number put in place of {seed} in game `game` (1, 2, ...): the same for both games of a
// pair, between 1 and 2^31 - 2, so every bot accepts it.
unsigned game_seed(unsigned long long base, int game);

// A base for the seeds when none is given: from the clock.
unsigned long long wall_seed();

// "game-0001": the name of a game's record (with ".txt") and of its folder.
std::string game_name(int game);

}  // namespace arena
