// Running a bot as a separate process, the way a match harness does: its command line plus a
// placeholder, the record file and the game-state file; the first line of its standard output is
// its answer; past its time it is stopped.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace match {

// Splits a bot command into words at blanks; '...' and "..." group blanks into a word and a
// backslash takes the next character as it is. Returns false (with *error set) on an unclosed
// quote or an empty command.
bool split_command(const std::string &command, std::vector<std::string> *words, std::string *error);

// The words of a bot command ready to run: {seed} replaced by seed in every word, and every
// word that names an existing file or folder relative to base made absolute (bots run in a
// working directory of their own). The program itself is made absolute only when it contains a
// '/': "seeker" stays as it is, to be looked up on PATH.
std::vector<std::string> command_words(const std::vector<std::string> &words, unsigned seed,
                                       const std::filesystem::path &base);

// Where the program of a command runs from: the word itself when it contains a '/', else the
// first match on PATH; empty when it cannot be run.
std::string find_program(const std::string &word, const std::filesystem::path &base);

// The longest answer line taken, in bytes; a longer one is refused whole.
constexpr size_t ANSWER_MOST = 65536;

struct bot_reply {
    enum kind_t {
        answered,   // printed a line and ended with status 0
        no_answer,  // ended with status 0 without printing anything
        timeout,    // still running at the time limit: stopped
        crash,      // killed by a signal or ended with a non-zero status
        stopped,    // the tournament is being stopped
        harness_fault,  // our side could not ask the bot: detail says why
    } kind = no_answer;
    std::string line;  // the first line of standard output, without its line end
    // The first line ran past ANSWER_MOST bytes without its line end (`line` holds its start).
    bool too_long = false;
    // Nothing at all reached standard output (a bot that printed without flushing, for one).
    bool silent = true;
    double seconds = 0;  // wall time from start to end (or to being stopped)
    std::string detail;  // exit status or signal, for crash
    // The last line that is not blank of what this run wrote on standard error, as written:
    // often the reason a bot failed ("can't open file ...").
    std::string stderr_line;
};

// Runs argv (program first) in dir with standard input empty and standard error appended to
// dir/"stderr.log". Stops it (and every process it started in its group) once it has run for
// limit_s seconds, or as soon as stop becomes true. A niceness above 0 runs the bot that much below
// the caller's priority (as nice(1) does), so that the caller is served first when cores are busy.
// Every caller gets the same care: the bot inherits no descriptor but its standard streams, and
// is killed if the calling thread (or the whole program) ends while it runs; run_bot returns only
// once the bot has ended, so a thread that calls it outlives its bot.
bot_reply run_bot(const std::vector<std::string> &argv, const std::filesystem::path &dir,
                  double limit_s, const std::atomic<bool> &stop, int niceness = 0);

}  // namespace match
