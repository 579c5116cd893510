// Asking a bot as a process: the question's files written into its folder, then the run.
#pragma once

#include "match/bot_protocol.h"

namespace match {

// Writes the files into q.dir (made when missing), runs the bot and returns its reply. A folder
// or file of the question that cannot be made or written, or a link where one should be, is a
// harness_fault: nothing is written through it.
bot_reply ask_bot(const bot_request &q);

// A bot asked in a scratch folder of its own, so that nothing of a game is touched: the folder
// "<name>-XXXXXX" is made below `under` (the system's temporary folder when empty) and removed
// with all in it once the bot has answered. q.dir is taken inside it (empty: the folder itself).
struct scratch_answer {
    bool made = false;  // false: no scratch folder could be made, and the bot was not asked
    bot_reply reply;
    std::string kept;  // the text of the file `keep` the bot left in q.dir; empty when none
};
scratch_answer ask_bot_in_scratch(bot_request q, const std::filesystem::path &under,
                                  const std::string &name, const std::filesystem::path &keep);

}  // namespace match
