// The bot protocol without a process: the question as a bot gets it, its reply, and how a reply
// that is no answer, or an answer the referee refuses, becomes the end of the game. Every caller
// (a tournament's game, a person's game on the server or in the browser) reads replies here;
// asking a bot as a process is match/ask_bot.h, in the match library.
//
// For every setup and move: the record so far, ending in the label of the answer due, goes into
// "record.txt" in the bot's own working folder, and "tcmove=N" into "gamestate.txt" beside it;
// the bot's command runs there with three more arguments (a placeholder, the two files' paths);
// the first line of its standard output is its answer.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "match/end.h"
#include "match/referee.h"

namespace match {

// One question to a bot.
struct bot_request {
    std::vector<std::string> command;   // the bot command's words, {seed} not yet replaced
    unsigned seed = 1;                  // put in place of {seed}
    std::filesystem::path base;         // relative paths in the command are taken from here
    std::filesystem::path dir;          // the bot's working folder
    std::string record;                 // the record so far, the label of the answer due last
    int tcmove = 2;                     // seconds per move, written to the game-state file
    double margin = 2.0;                // seconds past tcmove before the bot is stopped
    std::string placeholder = "arena";  // the first argument, which every bot ignores
    int niceness = 0;                   // levels below the caller's priority
    const std::atomic<bool> *stop = nullptr;
};

// The record as a bot reads it: the lines, then the label of the answer due.
std::string request_text(const std::vector<std::string> &lines, const std::string &label);

// The words of a bot command with {seed} replaced by seed in every word.
std::vector<std::string> seeded_words(const std::vector<std::string> &words, unsigned seed);

// A question as the bot gets it: its arguments (the command's words ready to run, then the
// placeholder and the two files' paths in q.dir) and the two files' names and texts.
struct bot_call {
    std::vector<std::string> argv;
    std::filesystem::path record_path, gamestate_path;
    std::string record, gamestate;
};
bot_call call_of(const bot_request &q, std::vector<std::string> words);

// The longest answer line taken, in bytes; a longer one is refused whole.
constexpr size_t ANSWER_MOST = 65536;

struct bot_reply {
    enum kind_t {
        answered,   // printed a line and ended with status 0
        no_answer,  // ended with status 0 without printing anything
        timeout,    // still running at the time limit: stopped
        crash,      // killed by a signal or ended with a non-zero status
        stopped,    // the tournament is being stopped
        // Our side could not ask the bot (its folder, a question file, a link where a file or
        // folder of ours should be, a process that could not be started): no fault of the bot's.
        // `detail` names the path and the reason.
        harness_fault,
    } kind = no_answer;
    std::string line;  // the first line of standard output, without its line end
    // The first line ran past ANSWER_MOST bytes without its line end (`line` holds its start).
    bool too_long = false;
    // Nothing at all reached standard output (a bot that printed without flushing, for one).
    bool silent = true;
    double seconds = 0;  // wall time from start to end (or to being stopped)
    std::string detail;  // exit status or signal, for crash; what went wrong, for harness_fault
    // The last line that is not blank of what this run wrote on standard error, as written:
    // often the reason a bot failed ("can't open file ...").
    std::string stderr_line;
};

// How a run of a bot ended, as its reply reads it.
struct run_end {
    bool stopped = false;    // its caller stopped it
    bool timed_out = false;  // still running at the time limit
    bool lingered = false;   // answered, then stopped when it did not end soon after
    int signal = 0;          // the signal that killed it, or 0
    int exit_status = 0;     // its exit status when it ended by itself
    double seconds = 0;
    std::string stderr_line;  // the last line that is not blank of what it wrote on stderr
};

// The reply of a bot from what reached its standard output and how it ended.
bot_reply reply_of(const std::string &output, const run_end &end);

// The last line that is not blank of text, without its line end.
std::string last_text_line(std::string text);

// Longest part of a bot's answer shown in a detail: a bot may print anything.
constexpr size_t ANSWER_SHOWN = 200;

// The end of the game when the bot of `side`, asked for `label`, gave no answer (no line, a crash,
// a timeout) or an answer longer than a bot may give: that side loses, and the detail says why,
// with the last line the bot wrote on standard error. Nothing when it answered, or was stopped
// because its caller stops.
std::optional<game_end> reply_fault(const bot_reply &reply, int side, const std::string &label);

// An answer of blanks only (or none).
bool blank_answer(const std::string &answer);

// The end of the game when the referee refused `answer`, the bot of `side`'s answer to `label`.
// A blank answer's detail quotes `stderr_line`, the last line the bot wrote on standard error,
// which may hold the answer it meant to give.
game_end refusal_end(int side, const std::string &label, const std::string &answer,
                     const verdict &v, const std::string &stderr_line = "");

}  // namespace match
