// A bots file (--bots FILE): the tournament's bots described once, the way chess tournament
// runners keep their engines in a file. A JSON array with one object per bot:
//
//   [
//     {"name": "deep", "command": "seeker -d 6 -r {seed}", "folder": "bots", "tcmove": 5},
//     {"name": "random", "command": "roller -b -r {seed}"}
//   ]
//
// "name" and "command" as with --bot NAME=COMMAND. "folder" (optional): the folder from which the
// files named in the command are found, in place of the folder arena was started in; a relative
// folder is taken from the folder of the bots file. "tcmove" (optional): that bot's whole seconds
// per move, in place of --tcmove. Any other key is refused, so that a misspelt one is noticed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "arena/cli.h"

namespace arena {

// Adds the bots of `file` to *bots; false with *error set (naming the file and the entry) when
// the file cannot be read, is not such an array or describes a bot wrongly.
bool read_bots_file(const std::filesystem::path &file, std::vector<bot_entry> *bots,
                    std::string *error);

}  // namespace arena
