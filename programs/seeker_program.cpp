// seeker's table: its version, its options and how it answers a record.
#include "programs/seeker_program.h"

#include "driver/options.h"
#include "search/search.h"
#include "seeker_options.h"  // made from the options table of docs/bots.md

namespace {

// -d: a depth in steps; 0 means depth 4 with random setups and no killer moves.
const char *set_depth(settings &s, const char *v) {
    // A depth replaces the clock as the limit, so the time limit is lifted whatever number
    // follows, even one refused below.
    s.time_level = NO_TIME_LIMIT;
    const int d = option_int(v);
    // With -d 6 the depth is 6 and playrand is left as it was; with -d 0 the depth becomes 4 and
    // playrand 1.
    if (d != 0) {
        s.step_level = d;
    } else {
        s.step_level = 4;
        s.playrand = 1;
    }
    // Only a negative argument gets here with a negative depth, as 0 has already become 4. The
    // value is already stored when the message is returned.
    if (s.step_level < 0) return "Illegal -step argument given.\n";
    return nullptr;
}

// The version entry has no handler, so code that walks this table must look at the kind before
// calling one.
constexpr option_def OPTIONS[] = {
    {"-v", option_def::version, nullptr},      {"-t", option_def::value, set_time_level},
    {"-d", option_def::value, set_depth},      {"-r", option_def::value, set_seed_unsigned},
    {"-1", option_def::value, set_setup_file},
};

}  // namespace

const program SEEKER = {
    .name = "seeker",
    .version = "1.1",
    .usage =
        "usage: seeker [-t SECONDS | -d STEPS] [-r SEED] [-1 SETUPFILE] [-v] PLACEHOLDER RECORD\n"
        "              [GAMESTATE]\n"
        "\n"
        "Answers the game record in the file RECORD on standard output: a setup when its last\n"
        "line is 1w or 1b, else a move, found by searching.\n"
        "\n" seeker_OPTIONS_HELP
        "\n"
        "PLACEHOLDER is ignored. Without -t and -d, the tcmove=N line of the game-state file\n"
        "GAMESTATE gives the seconds per move; without any, seeker searches to depth 8.\n"
        "Appends to game.log and occ.log in the current directory.\n",
    .options = OPTIONS,
    .logs_always = true,
    .reads_gamestate = true,
    .needs_play_flag = false,
    .shuffle_swaps = 100,
    .always_shuffle = false,
    .draws_before_black_setup = false,
    .refuses_pass = false,
    .begin_search = search::begin_search,
};
