// What the bot runner and the keeper program (match/keeper_main.cpp) agree on: how the keeper is
// started, where its descriptors are, and the words it writes back. Both are built from this one
// file, and the runner names its version in the keeper's first argument, so a keeper of another
// build refuses to run.
#pragma once

namespace match::keeper {

// The keeper's file name. It lives in the folder BOTS_KEEPER_FROM_BIN (from match/CMakeLists.txt)
// relative to the folder of the programs that run bots: libexec/bots/ beside bin/, in the build
// folder as in an installed prefix.
constexpr const char *PROGRAM = "keeper";

// keeper VERSION NICENESS BOT_PROGRAM BOT_ARGS...
constexpr const char *VERSION = "bots-keeper-1";

// The keeper's descriptors: the bot's three standard streams (standard input empty, output and
// error each a pipe to the runner), then these. The keeper makes them close-on-exec.
constexpr int CONTROL_FD = 3;  // read end of the runner's control pipe: its end means "stop"
constexpr int WORDS_FD = 4;    // write end of the keeper's words to the runner
constexpr int FOLDER_FD = 5;   // the bot's working folder, open
constexpr int FIRST_FREE_FD = 6;

// What the keeper tells the runner; each word is written whole (far below PIPE_BUF).
struct word {
    int what = 0;   // one of the below
    int value = 0;  // the bot's pid, the errno of a failure, or the bot's wait status
};
enum : int {
    BOT_STARTED = 1,
    CANNOT_ENTER = 2,  // the bot's folder could not be made its working folder
    CANNOT_START = 3,  // no process for the bot
    BOT_ENDED = 4,     // the bot and everything it started have ended
    WRONG_USE = 5,     // started with arguments of another build, or without its descriptors
};

}  // namespace match::keeper
