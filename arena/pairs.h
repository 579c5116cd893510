// Games come in pairs: both games of a pair get the same seed (and the same setups from a book),
// and the colours are swapped. Each pair belongs to one pairing of two bots of the tournament.
#pragma once

#include <string>
#include <vector>

namespace arena {

// The names of the two bots given as bare commands: A is 0, B is 1.
extern const char *const BOT_NAME[2];

// Round robin: every bot meets every other. Gauntlet: the first bot meets each of the others.
enum class tournament_format { round_robin, gauntlet };

// "roundrobin" or "gauntlet", and back (false for another word).
const char *format_name(tournament_format f);
bool format_from_name(const std::string &name, tournament_format *f);

// Two bots that meet, by their place among the tournament's bots; `first` < `second`.
struct pairing {
    int first = 0, second = 1;
};

// The pairings of a tournament of `bots` bots, in the order their game pairs are dealt: (0, 1),
// (0, 2), ..., (0, n-1), then for a round robin (1, 2), (1, 3), ... .
std::vector<pairing> pairings_of(int bots, tournament_format f);

// The pair of game `game` (1, 2, ...), counted from 0: games 2k+1 and 2k+2 make pair k.
inline int pair_of(int game) { return (game - 1) / 2; }

// Which of the pairing's two bots (0 its first, 1 its second) plays white in game `game`: the
// first in odd-numbered games.
inline int white_bot(int game) { return game % 2 == 1 ? 0 : 1; }

// The bots (by place) playing white and black in game `game`. Pair k is dealt to pairing
// k mod (number of pairings), so every pairing has played as often as any other, give or take
// one pair, whenever the tournament stops.
struct game_bots {
    int white = 0, black = 1;
};
game_bots bots_of_game(const std::vector<pairing> &pairings, int game);

// The number put in place of {seed} in game `game` (1, 2, ...): the same for both games of a
// pair, between 1 and 2^31 - 2, so every bot accepts it.
unsigned game_seed(unsigned long long base, int game);

// A number mixed from x (splitmix64's finaliser): a step of a stream that is the same on every
// machine.
unsigned long long mix_seed(unsigned long long x);

// A base for the seeds when none is given: from the clock.
unsigned long long wall_seed();

// "game-0001": the name of a game's files and of its folder in a tournament of `games` games.
// Four digits up to 9,999 games, else as many as the number of games has, so that the names
// sort as the numbers do.
std::string game_name(int game, int games = 9999);

}  // namespace arena
