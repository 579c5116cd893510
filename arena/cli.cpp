#include "arena/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

#include "arena/bots_file.h"
#include "arena_options.h"  // made from the options table of docs/arena.md

namespace arena {

const char USAGE[] =
    "usage: arena [options] BOT_A BOT_B\n"
    "       arena [options] --bot NAME=COMMAND --bot NAME=COMMAND ...\n"
    "\n"
    "Plays games between bots, each given as one command line in quotes (for example\n"
    "\"build/seeker -d 4 -r {seed}\"); {seed} is replaced by a number per game pair.\n"
    "Games come in pairs with the same seed and the colours swapped; A (or the first bot\n"
    "of a pairing) is white in odd-numbered games.\n"
    "\n"
    "options:\n" arena_OPTIONS_HELP
    "\n"
    "Output: DIR/games.jsonl (every game: its players, result, record and each move's\n"
    "seconds, one JSON object a line), DIR/results.csv (one line per finished game),\n"
    "DIR/summary.txt (the last summary printed), DIR/tournament.txt (the settings, for\n"
    "--resume), DIR/game-0001.txt and .html (a game's record and the page that replays\n"
    "it: for games lost by a fault, or every game with --pages; five digits and more\n"
    "beyond 9999 games) and DIR/game-0001/white|black/ (each bot's working directory\n"
    "with its logs; see --keep).\n"
    "Exit status: 0 when the tournament ran to its end, 1 on an error of arena's own or\n"
    "when a bot fails at the start of each of its first games, 130 when interrupted\n"
    "(finished games are kept).\n";

std::string version_text() { return std::string("arena ") + BOTS_VERSION; }

const char *keep_name(options::keep_folders k) {
    switch (k) {
        case options::keep_folders::all:
            return "all";
        case options::keep_folders::faults:
            return "faults";
        case options::keep_folders::none:
            break;
    }
    return "none";
}

bool keep_from_name(const std::string &name, options::keep_folders *k) {
    using keep = options::keep_folders;
    for (const keep each : {keep::all, keep::faults, keep::none})
        if (name == keep_name(each)) {
            *k = each;
            return true;
        }
    return false;
}

// name is written without dashes, as check_values stores it from CLI11's long names.
bool options::was_given(const std::string &name) const {
    return std::find(given.begin(), given.end(), name) != given.end();
}

std::string bad_bot_name(const std::string &name) {
    if (name.empty()) return "a bot needs a name";
    // isalnum is undefined for negative values other than EOF, which a plain char can hold for
    // bytes above 127; hence the cast.
    for (const char c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '+' && c != '-')
            return "a bot's name is made of letters, digits and . _ + -";
    if (name == "draw") return "\"draw\" stands for a drawn game in results.csv";
    return "";
}

// strtoll stops at the first character it cannot use, so "12x" leaves end at the x and is refused.
// *v is written only on success.
bool read_int(const std::string &s, long long lo, long long hi, long long *v) {
    if (s.empty()) return false;
    char *end = nullptr;
    // strtoll reports a number too large for long long through errno and does not clear errno on
    // success, so an old value has to be cleared first.
    errno = 0;
    const long long x = strtoll(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || x < lo || x > hi) return false;
    *v = x;
    return true;
}

// No errno is needed here: a number too large comes back as infinity, which isfinite refuses
// together with a written "inf" or "nan".
bool read_double(const std::string &s, double *v) {
    if (s.empty()) return false;
    char *end = nullptr;
    const double x = strtod(s.c_str(), &end);
    if (*end != '\0' || !std::isfinite(x)) return false;
    *v = x;
    return true;
}

namespace {

// A whole-number option: where it goes, its range and what the message says it expects.
struct whole_option {
    const char *name;
    // A pointer to a member, so that one loop in check_values can store into different int fields
    // of options.
    int options::*field;  // nullptr: the seed
    long long lo, hi;
    const char *expected;
};

const whole_option WHOLE_OPTIONS[] = {
    {"games", &options::games, 1, 1000000, "expected a number of games from 1"},
    {"jobs", &options::jobs, 1, 1024, "expected a number from 1 to 1024"},
    {"tcmove", &options::tcmove, 1, 100000, "expected whole seconds from 1"},
    {"max-turns", &options::max_turns, 1, 1000000, "expected a number of turns from 1"},
    {"report", &options::report, 1, 1000000, "expected a number of games from 1"},
    {"analyse", &options::analyse, 1, 20, "expected a depth in steps from 1 to 20"},
    {"seed", nullptr, 0, INT64_MAX, "expected a number, 0 or more"},
};

const char *const FLAGS[] = {"resume",  "quiet",     "show",       "help",
                             "version", "play-pair", "check-bots", "pages"};

// The text of every option is read by CLI11 and checked here, so that each mistake gets arena's
// own message: "--NAME VALUE: what was expected".
struct raw_options {
    // CLI11 holds references to these strings, and to the bools in flag, from registration until
    // parsing. A std::map does not move its entries when others are added, so the references stay
    // valid while parse_options fills the maps.
    std::map<std::string, std::string> value;  // by name, for the one-value options
    std::vector<std::string> sprt;
    std::vector<std::string> bot;  // NAME=COMMAND, in the order given
    std::map<std::string, bool> flag;
};

std::string bad(const std::string &name, const std::string &value, const char *what) {
    return "--" + name + " " + value + ": " + what;
}

// CLI11's complaint about a missing value, in arena's words.
std::string mismatch_message(const CLI::App &app, const std::string &what) {
    // CLI11's text starts with the option's name and a colon. The colon in the comparison keeps
    // "--bot" from matching a complaint about "--bots". Every option needs a long name, since the
    // first one is taken without a check.
    for (const CLI::Option *opt : app.get_options()) {
        const std::string name = opt->get_lnames()[0];
        if (what.rfind("--" + name + ":", 0) == 0)
            return name == "sprt" ? "--sprt needs two values: ELO0 ELO1"
                                  : "--" + name + " needs a value";
    }
    return what;
}

// The command line as words for CLI11, with "--NAME=VALUE" of a known option split into two
// words; false when a flag, or --sprt with its two values, is given a value that way.
bool split_attached_values(int argc, char **argv, std::vector<std::string> *words,
                           std::string *error) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const size_t eq = word.find('=');
        if (word.rfind("--", 0) != 0 || eq == std::string::npos) {
            words->push_back(word);
            continue;
        }
        const std::string name = word.substr(2, eq - 2), value = word.substr(eq + 1);
        const bool flag = std::find_if(std::begin(FLAGS), std::end(FLAGS),
                                       [&](const char *f) { return name == f; }) != std::end(FLAGS);
        if (flag) {
            *error = bad(name, value, "takes no value");
            return false;
        }
        if (name == "sprt") {
            *error = "--sprt needs two values: ELO0 ELO1";
            return false;
        }
        const bool takes_value = name == "margin" || name == "out" || name == "keep" ||
                                 name == "bot" || name == "bots" || name == "format" ||
                                 name == "setups" || name == "setups-order" || name == "cluster" ||
                                 name == "sprt-alpha" || name == "sprt-beta" ||
                                 name == "sprt-model" ||
                                 std::any_of(std::begin(WHOLE_OPTIONS), std::end(WHOLE_OPTIONS),
                                             [&](const whole_option &w) { return name == w.name; });
        if (takes_value) {
            words->push_back("--" + name);
            words->push_back(value);
        } else {
            words->push_back(word);  // an unknown option, reported whole
        }
    }
    return true;
}

bool check_values(const CLI::App &app, const raw_options &raw, options *o, std::string *error) {
    for (const auto &w : WHOLE_OPTIONS) {
        if (app.count(std::string("--") + w.name) == 0) continue;
        const std::string &v = raw.value.at(w.name);
        long long n = 0;
        if (!read_int(v, w.lo, w.hi, &n)) {
            *error = bad(w.name, v, w.expected);
            return false;
        }
        if (w.field != nullptr)
            o->*w.field = static_cast<int>(n);
        else
            o->seed = static_cast<unsigned long long>(n);
    }
    if (app.count("--margin")) {
        const std::string &v = raw.value.at("margin");
        if (!read_double(v, &o->margin) || o->margin < 0) {
            *error = bad("margin", v, "expected seconds, 0 or more");
            return false;
        }
    }
    for (const char *name : {"sprt-alpha", "sprt-beta"}) {
        if (app.count(std::string("--") + name) == 0) continue;
        const std::string &v = raw.value.at(name);
        double p = 0;
        if (!read_double(v, &p) || p <= 0 || p >= 0.5) {
            *error = bad(name, v, "expected a chance between 0 and 0.5, for example 0.05");
            return false;
        }
        (std::string(name) == "sprt-alpha" ? o->alpha : o->beta) = p;
    }
    if (app.count("--keep")) {
        const std::string &v = raw.value.at("keep");
        if (!keep_from_name(v, &o->keep)) {
            *error = bad("keep", v, "expected all, faults or none");
            return false;
        }
    }
    if (app.count("--sprt-model")) {
        const std::string &v = raw.value.at("sprt-model");
        if (!sprt_model_from_name(v, &o->model)) {
            *error = bad("sprt-model", v, "expected logistic or normalized");
            return false;
        }
    }
    if (app.count("--format")) {
        const std::string &v = raw.value.at("format");
        if (!format_from_name(v, &o->format)) {
            *error = bad("format", v, "expected roundrobin or gauntlet");
            return false;
        }
    }
    if (app.count("--setups")) {
        o->setups = raw.value.at("setups");
        if (o->setups.empty()) {
            *error = bad("setups", "\"\"", "expected a file of setup lines");
            return false;
        }
    }
    if (app.count("--setups-order")) {
        const std::string &v = raw.value.at("setups-order");
        if (!setups_order_from_name(v, &o->setups_sequence)) {
            *error = bad("setups-order", v, "expected sequential or random");
            return false;
        }
    }
    if (app.count("--bots")) {
        const std::string &v = raw.value.at("bots");
        if (v.empty()) {
            *error = bad("bots", "\"\"", "expected a file describing the bots");
            return false;
        }
        if (!read_bots_file(v, &o->bots, error)) return false;
        for (size_t a = 0; a < o->bots.size(); ++a)
            for (size_t b = a + 1; b < o->bots.size(); ++b)
                if (o->bots[a].name == o->bots[b].name) {
                    *error = "--bots " + v + ": two bots named " + o->bots[a].name;
                    return false;
                }
    }
    for (const std::string &v : raw.bot) {
        const size_t eq = v.find('=');
        bot_entry b;
        if (eq != std::string::npos) b = {v.substr(0, eq), v.substr(eq + 1)};
        const std::string wrong =
            eq == std::string::npos ? "expected NAME=COMMAND" : bad_bot_name(b.name);
        if (!wrong.empty()) {
            *error = bad("bot", v, wrong.c_str());
            return false;
        }
        for (const bot_entry &before : o->bots)
            if (before.name == b.name) {
                *error = bad("bot", v, "another bot has that name");
                return false;
            }
        o->bots.push_back(b);
    }
    if (app.count("--out")) {
        o->out = raw.value.at("out");
        if (o->out.empty()) {
            *error = bad("out", "\"\"", "expected a folder name");
            return false;
        }
    }
    if (app.count("--cluster")) {
        o->cluster = raw.value.at("cluster");
        if (o->cluster.empty()) {
            *error = bad("cluster", "\"\"", "expected the address of a Dask scheduler");
            return false;
        }
    }
    if (app.count("--sprt")) {
        if (raw.sprt.size() != 2) {
            *error = "--sprt needs two values: ELO0 ELO1";
            return false;
        }
        const std::string both = raw.sprt[0] + " " + raw.sprt[1];
        if (!read_double(raw.sprt[0], &o->elo0) || !read_double(raw.sprt[1], &o->elo1)) {
            *error = bad("sprt", both, "expected two Elo numbers");
            return false;
        }
        if (o->elo1 <= o->elo0) {
            *error = bad("sprt", both, "ELO1 must be above ELO0");
            return false;
        }
        o->sprt = true;
    }
    o->resume = raw.flag.at("resume");
    o->quiet = raw.flag.at("quiet");
    o->show = raw.flag.at("show");
    o->pages = raw.flag.at("pages");
    o->help = raw.flag.at("help");
    o->version = raw.flag.at("version");
    o->play_pair = raw.flag.at("play-pair");
    o->check_bots = raw.flag.at("check-bots");
    for (const CLI::Option *opt : app.get_options())
        if (opt->count() > 0) o->given.push_back(opt->get_lnames()[0]);
    return true;
}

// What a tournament needs besides well-formed values: two bots or more (given either way, not
// both), the test only between two, and for --resume a folder and no setting that the
// tournament has already fixed.
bool check_whole(const std::vector<std::string> &commands, options *o, std::string *error) {
    if (!commands.empty() && !o->bots.empty()) {
        *error =
            "give the bots either as two commands or with --bot NAME=COMMAND and --bots FILE, "
            "not both";
        return false;
    }
    if (commands.size() > 2) {
        *error = "more than two bot commands (" + std::to_string(commands.size()) +
                 " words): quote each bot command, as in arena \"seeker -d 4 -r {seed}\" "
                 "\"roller -b -r {seed}\", or give each bot with --bot NAME=COMMAND";
        return false;
    }
    for (size_t b = 0; b < commands.size(); ++b) o->bots.push_back({BOT_NAME[b], commands[b]});
    for (const char *error_rate : {"sprt-alpha", "sprt-beta", "sprt-model"})
        if (o->was_given(error_rate) && !o->was_given("sprt") && !o->resume) {
            *error =
                std::string("--") + error_rate + " belongs to the test: give --sprt ELO0 ELO1 too";
            return false;
        }
    if (o->was_given("setups-order") && !o->was_given("setups") && !o->resume) {
        *error = "--setups-order belongs to the setup book: give --setups FILE too";
        return false;
    }
    if (o->resume) {
        if (o->out.empty()) {
            *error = "--resume needs --out DIR, the folder of the tournament";
            return false;
        }
        for (const char *fixed_setting :
             {"tcmove", "margin", "max-turns", "seed", "sprt", "sprt-alpha", "sprt-beta",
              "sprt-model", "format", "setups", "setups-order"})
            if (o->was_given(fixed_setting)) {
                *error = std::string("--") + fixed_setting +
                         " cannot change when resuming: the tournament keeps its settings";
                return false;
            }
        if (o->bots.size() == 1) {
            *error = "give all the bots or none with --resume";
            return false;
        }
        return true;  // the games to play follow from the tournament's settings
    }
    if (o->bots.size() < 2) {
        *error = o->was_given("bot") || o->was_given("bots")
                     ? "two bots or more are needed: give --bot NAME=COMMAND for each, or "
                       "describe them in --bots FILE"
                     : "two bot commands are needed";
        return false;
    }
    if (o->sprt && o->bots.size() > 2) {
        *error = "--sprt tests one bot against another: this tournament has " +
                 std::to_string(o->bots.size()) + " bots";
        return false;
    }
    if (!o->was_given("games"))
        o->games = o->sprt
                       ? 1000
                       : 2 * static_cast<int>(
                                 pairings_of(static_cast<int>(o->bots.size()), o->format).size());
    return true;
}

}  // namespace

bool parse_options(int argc, char **argv, options *o, std::string *error) {
    CLI::App app("arena");
    app.set_help_flag();  // --help prints arena's usage text
    app.allow_extras();   // the bot commands, and unknown options reported below
    raw_options raw;
    const auto last = CLI::MultiOptionPolicy::TakeLast;
    for (const auto &w : WHOLE_OPTIONS)
        app.add_option(std::string("--") + w.name, raw.value[w.name])->multi_option_policy(last);
    for (const char *name : {"margin", "out", "sprt-alpha", "sprt-beta", "sprt-model", "keep",
                             "format", "setups", "setups-order", "cluster", "bots"})
        app.add_option(std::string("--") + name, raw.value[name])->multi_option_policy(last);
    // One NAME=COMMAND per --bot, every one kept.
    app.add_option("--bot", raw.bot)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // Exactly two values, taken as they are: "--sprt -10 10" is a test, not two options.
    app.add_option("--sprt", raw.sprt)
        ->expected(2)
        ->allow_extra_args(false)
        ->multi_option_policy(last);
    for (const char *name : FLAGS) app.add_flag(std::string("--") + name, raw.flag[name]);

    std::vector<std::string> words;
    if (!split_attached_values(argc, argv, &words, error)) return false;
    std::reverse(words.begin(), words.end());  // CLI11 takes the words last first
    try {
        app.parse(words);
    } catch (const CLI::ParseError &e) {
        *error = mismatch_message(app, e.what());
        return false;
    }
    // Words that are not options are the bare bot commands, in their order.
    std::vector<std::string> bots;
    for (const std::string &word : app.remaining()) {
        if (word.size() >= 2 && word.compare(0, 2, "--") == 0) {
            *error = "unknown option " + word;
            return false;
        }
        bots.push_back(word);
    }
    if (!check_values(app, raw, o, error)) return false;
    if (o->help || o->version || o->play_pair || o->check_bots) return true;
    return check_whole(bots, o, error);
}

}  // namespace arena
