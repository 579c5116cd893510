#include "arena/pairs.h"

#include <cstdio>

#include "core/types.h"
#include "core/clock.h"

namespace arena {

const char *const BOT_NAME[2] = {"A", "B"};

namespace {

u64 mix(u64 x) {  // splitmix64
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

unsigned game_seed(unsigned long long base, int game) {
    const u64 pair = static_cast<u64>((game - 1) / 2);
    return static_cast<unsigned>(1 + mix(mix(base) ^ pair) % 2147483646ull);
}

unsigned long long wall_seed() { return mix(wall_time()) % 1000000000ull; }

std::string game_name(int game) {
    char buf[32];
    snprintf(buf, sizeof buf, "game-%04d", game);
    return buf;
}

}  // namespace arena
