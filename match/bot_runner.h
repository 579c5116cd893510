// Running a bot as a separate process, the way a match harness does: its command line plus a
// placeholder, the record file and the game-state file; the first line of its standard output is
// its answer; past its time it is stopped.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "match/bot_protocol.h"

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

// What is kept on disk of one run's standard error: its first and its last bytes, with a line
// between them saying how many were left out.
constexpr size_t STDERR_HEAD = 64 * 1024;
constexpr size_t STDERR_TAIL = 64 * 1024;

// Once a bot's answer line has been read, the bot has this long to end by itself before it is
// stopped (its answer still counts, and its time counts up to the answer).
constexpr double ANSWER_GRACE_S = 0.5;

// Runs argv (program first) in dir with standard input empty, and a head and a tail of its
// standard error appended to dir/"stderr.log". Stops it once it has run for limit_s seconds, as
// soon as stop becomes true, or ANSWER_GRACE_S after its answer line. A niceness above 0 runs the
// bot that much below the caller's priority (as nice(1) does), so that the caller is served first
// when cores are busy.
//
// Every caller gets the same care: the bot starts with no signal blocked or ignored and inherits
// no descriptor but its standard streams; every process it started, in whatever group or session,
// ends with it, and also when the calling program is killed; run_bot returns only once all of
// them have ended. A link as dir or as dir/"stderr.log" is refused (a harness_fault), never
// followed.
bot_reply run_bot(const std::vector<std::string> &argv, const std::filesystem::path &dir,
                  double limit_s, const std::atomic<bool> &stop, int niceness = 0);

// The same in the folder open at dir_fd (whose path is dir, for messages).
bot_reply run_bot_in(const std::vector<std::string> &argv, int dir_fd,
                     const std::filesystem::path &dir, double limit_s,
                     const std::atomic<bool> &stop, int niceness = 0);

// Opens the folder at path, read-only and close-on-exec, making it and the folders on its way
// when `make` and they are missing. The folder itself, and every folder made here, is opened
// without following a link: a link there is refused. The descriptor, or -1 with *error set to a
// message that names the path and the reason.
int open_bot_folder(const std::filesystem::path &path, bool make, std::string *error);

// Opens the file `name` of the folder open at dir_fd (whose path is `path`, for messages) for
// writing, made when missing: never through a link, and only a regular file. The descriptor, or
// -1 with *error set.
int open_bot_file(int dir_fd, const std::string &name, const std::filesystem::path &path,
                  bool append, std::string *error);

// A reply that says our side could not ask the bot, and why.
bot_reply harness_reply(std::string detail);

}  // namespace match
