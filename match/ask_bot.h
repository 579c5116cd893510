// Asking a bot as a process: the question's files written into its folder, then the run.
#pragma once

#include "match/bot_protocol.h"

namespace match {

// Writes the files into q.dir (made when missing), runs the bot and returns its reply. A folder
// or file of the question that cannot be made or written, or a link where one should be, is a
// harness_fault: nothing is written through it.
bot_reply ask_bot(const bot_request &q);

}  // namespace match
