#include "arena/broken_bot.h"

#include <algorithm>
#include <utility>

#include "arena/pairs.h"
#include "match/escape.h"
#include "match/game.h"
#include "notation/record.h"

namespace arena {

bool failed_at_start(const result_row &row, const std::string &name, bool book) {
    if (row.winner < 0) return false;
    // With white (0) as the winner the loser is 1, black.
    const int loser = row.winner ^ 1;  // its colour
    if ((loser == 0 ? row.white_name : row.black_name) != name) return false;
    const bool no_answer = row.reason == match::end_reason::crash ||
                           row.reason == match::end_reason::timeout ||
                           row.reason == match::end_reason::no_answer;
    // A fault's detail starts with the label of the request it failed.
    const std::string first = book ? turn_label(loser) : setup_label(loser);
    // rfind from place 0 is a prefix test.
    return no_answer && row.detail.rfind(first + ": ", 0) == 0;
}

start_failures::start_failures(const std::vector<std::string> &names, std::vector<int> least,
                               bool book)
    : least_(std::move(least)),
      games_(names.size(), 0),
      failed_(names.size()),
      every_(names.size(), true),
      book_(book) {
    for (size_t b = 0; b < names.size(); ++b) places_[names[b]] = static_cast<int>(b);
}

void start_failures::add(const result_row &row) {
    for (const std::string *name : {&row.white_name, &row.black_name}) {
        const auto it = places_.find(*name);
        if (it == places_.end()) continue;
        const int bot = it->second;
        ++games_[bot];
        every_[bot] = every_[bot] && failed_at_start(row, *name, book_);
        if (every_[bot] && failed_[bot].size() < static_cast<size_t>(std::max(least_[bot], 1)))
            failed_[bot].push_back(row.game);
    }
}

int start_failures::broken() const {
    for (size_t bot = 0; bot < games_.size(); ++bot)
        if (games_[bot] > 0 && games_[bot] >= least_[bot] && every_[bot])
            return static_cast<int>(bot);
    return -1;
}

std::string broken_bot_message(const std::string &name, const std::string &command,
                               const result_row &last, const std::string &stderr_line,
                               std::vector<int> games, const std::string &folder) {
    std::sort(games.begin(), games.end());  // as they finished, which may not be in order
    std::string which;                      // "1", "1 and 2", "1, 2 and 3"
    for (size_t i = 0; i < games.size(); ++i)
        which += (i == 0 ? "" : i + 1 == games.size() ? " and " : ", ") + std::to_string(games[i]);
    std::string m = "bot " + name + " failed before its first move in " +
                    (games.size() == 1 ? "its only game (game " + which + ")"
                                       : "each of its first " + std::to_string(games.size()) +
                                             " games (games " + which + ")") +
                    "; the tournament stops.\n  command: " + command + "\n  game " +
                    std::to_string(last.game) + ": " +
                    last.detail.substr(0, last.detail.find("; stderr: ")) + "\n";
    m += "  last line of its standard error: " +
         (stderr_line.empty() ? std::string("(none)") : match::escape_bytes(stderr_line)) + "\n";
    if (!folder.empty())
        m += "  (each bot runs in a folder of its own; this one in " + folder +
             ", where its stderr.log is kept)\n";
    return m;
}

}  // namespace arena
