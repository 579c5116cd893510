#include "arena/pairs.h"

#include <algorithm>
#include <cstdio>

#include "core/clock.h"
#include "core/types.h"

namespace arena {

const char *const BOT_NAME[2] = {"A", "B"};

const char *format_name(tournament_format f) {
    return f == tournament_format::gauntlet ? "gauntlet" : "roundrobin";
}

bool format_from_name(const std::string &name, tournament_format *f) {
    for (const auto each : {tournament_format::round_robin, tournament_format::gauntlet})
        if (name == format_name(each)) {
            *f = each;
            return true;
        }
    // *f stays untouched here.
    return false;
}

std::vector<pairing> pairings_of(int bots, tournament_format f) {
    std::vector<pairing> list;
    const int firsts = f == tournament_format::gauntlet ? std::min(bots, 1) : bots;
    for (int a = 0; a < firsts; ++a)
        for (int b = a + 1; b < bots; ++b) list.push_back({a, b});
    return list;
}

game_bots bots_of_game(const std::vector<pairing> &pairings, int game) {
    // The list must not be empty, as its size is the divisor. With three bots in a round robin,
    // game 4 is pair 1, so (0, 2), and bot 2 plays white.
    const pairing &p = pairings[static_cast<size_t>(pair_of(game)) % pairings.size()];
    return white_bot(game) == 0 ? game_bots{p.first, p.second} : game_bots{p.second, p.first};
}

namespace {

u64 mix(u64 x) {  // splitmix64
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

unsigned long long mix_seed(unsigned long long x) { return mix(x); }

unsigned game_seed(unsigned long long base, int game) {
    const u64 pair = static_cast<u64>(pair_of(game));
    // The remainder is at most 2147483645, so adding 1 rules out seed 0.
    return static_cast<unsigned>(1 + mix(mix(base) ^ pair) % 2147483646ull);
}

unsigned long long wall_seed() { return mix(wall_time()) % 1000000000ull; }

std::string game_name(int game, int games) {
    const int width = std::max(4, static_cast<int>(std::to_string(games).size()));
    char buf[48];
    snprintf(buf, sizeof buf, "game-%0*d", width, game);
    return buf;
}

}  // namespace arena
