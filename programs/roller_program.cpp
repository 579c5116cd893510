// roller's table: its version, its options and how it answers a record.
#include "programs/roller_program.h"

#include "driver/options.h"
#include "random/roller.h"
#include "roller_options.h"  // made from the options table of docs/bots.md

namespace {

// Each flag's handler ignores its text argument, sets one field to 1 and, through the comma
// operator, returns nullptr, meaning no error message. The fields set by -np, -xn, -xs and -ar are
// read by chooser::root. Of these only -np is strict: the other three give way after turning away
// three draws, so they are preferences and cannot block a move for good.
constexpr option_def OPTIONS[] = {
    {"-v", option_def::version, nullptr},
    {"-b", option_def::flag,
     [](settings &s, const char *) -> const char * { return s.bot = 1, nullptr; }},
    {"-t", option_def::value, set_time_level},
    {"-r", option_def::value, set_seed_positive},
    {"-1", option_def::value, set_setup_file},
    {"-np", option_def::flag,
     [](settings &s, const char *) -> const char * { return s.nopass = 1, nullptr; }},
    {"-xn", option_def::flag,
     [](settings &s, const char *) -> const char * { return s.notrap = 1, nullptr; }},
    {"-xs", option_def::flag,
     [](settings &s, const char *) -> const char * { return s.noselftrap = 1, nullptr; }},
    {"-ar", option_def::flag,
     [](settings &s, const char *) -> const char * { return s.advrabbit = 1, nullptr; }},
    {"-d", option_def::flag,
     [](settings &s, const char *) -> const char * { return s.debug = 1, nullptr; }},
};

}  // namespace

const program ROLLER = {
    .name = "roller",
    .version = "1.0",
    .usage =
        "usage: roller -b [-r SEED] [-1 SETUPFILE] [-np] [-xn] [-xs] [-ar] [-d] [-t SECONDS]\n"
        "              [-v] PLACEHOLDER RECORD\n"
        "\n"
        "Answers the game record in the file RECORD on standard output: a setup when its last\n"
        "line is 1w or 1b, else a random distinct move.\n"
        "\n" roller_OPTIONS_HELP
        "\n"
        "PLACEHOLDER is ignored.\n",
    .options = OPTIONS,
    .logs_always = false,
    .reads_gamestate = false,
    .needs_play_flag = true,
    .shuffle_swaps = 1000,
    .always_shuffle = true,
    .draws_before_black_setup = true,
    .refuses_pass = true,
    .begin_search = roller::begin_search,
};
