// roller's table: its version, its options and how it answers a record.
#include "programs/roller_program.h"

#include "driver/options.h"
#include "random/roller.h"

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

// The extern declaration in the header gives this const external linkage; without it the table
// would be local to its translation unit and main could not link to it. The designated
// initializers must stay in the order in which program declares its fields. The chooser hands flog
// to its progress table only under debug, which goes with logs_always being false here.
const program ROLLER = {
    .name = "roller",
    .version = "1.0",
    .usage =
        "usage: roller -b [-r SEED] [-1 SETUPFILE] [-np] [-xn] [-xs] [-ar] [-d] [-t SECONDS]\n"
        "              [-v] PLACEHOLDER RECORD\n"
        "\n"
        "Answers the game record in the file RECORD on standard output: a setup when its last\n"
        "line is 1w or 1b, else a random distinct move.\n"
        "\n"
        "  -b     play (without it roller prints nothing)\n"
        "  -r N   seed of the random stream (above 0)\n"
        "  -1 F   setup file: a random line of it is used for setups\n"
        "  -np    only full-length moves\n"
        "  -xn    avoid captures\n"
        "  -xs    avoid losing own pieces\n"
        "  -ar    prefer rabbit advances\n"
        "  -d     debug: write game.log, occ.log and progress lines on standard error\n"
        "  -t S   seconds per move (at least 1; no effect)\n"
        "  -v     write the version on standard error\n"
        "\n"
        "PLACEHOLDER is ignored. --help or -h alone: this text.\n",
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
