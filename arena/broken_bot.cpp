#include "arena/broken_bot.h"

#include "arena/escape.h"
#include "arena/game.h"
#include "arena/pairs.h"

namespace arena {

bool failed_at_start(const result_row &row, int bot) {
    if (row.winner < 0) return false;
    const int loser = row.winner ^ 1;  // its colour
    if ((white_bot(row.game) ^ loser) != bot) return false;
    const bool no_answer = row.reason == end_reason::crash || row.reason == end_reason::timeout ||
                           row.reason == end_reason::no_answer;
    // A fault's detail starts with the label of the request it failed.
    return no_answer && row.detail.rfind(setup_label(loser) + ": ", 0) == 0;
}

int broken_bot(const std::map<int, result_row> &done, int least) {
    if (done.empty() || static_cast<int>(done.size()) < least) return -1;
    for (int bot = 0; bot < 2; ++bot) {
        bool every = true;
        for (const auto &[game, row] : done) every = every && failed_at_start(row, bot);
        if (every) return bot;
    }
    return -1;
}

std::string broken_bot_message(int bot, const std::string &command, const result_row &last,
                               const std::string &stderr_line, int games,
                               const std::string &folder) {
    std::string m = std::string("bot ") + BOT_NAME[bot] + " failed before its first move in " +
                    (games == 1 ? std::string("its only game")
                                : "each of its first " + std::to_string(games) + " games") +
                    "; the tournament stops.\n  command: " + command + "\n  game " +
                    std::to_string(last.game) + ": " +
                    last.detail.substr(0, last.detail.find("; stderr: ")) + "\n";
    m += "  last line of its standard error: " +
         (stderr_line.empty() ? std::string("(none)") : escape_bytes(stderr_line)) + "\n";
    if (!folder.empty())
        m += "  (each bot runs in a folder of its own; this one in " + folder +
             ", where its stderr.log is kept)\n";
    return m;
}

}  // namespace arena
