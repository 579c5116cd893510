// The bots a playserver offers: the built-in list (seeker and roller built beside the server) or
// a file of the server's owner. A request only ever names a bot of this list.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "play/play_game.h"

namespace server {

// The offered bots (play/offered_bots.h), with their ratings. Programs are looked for in
// `programs_dir`.
std::vector<play::offered_bot> builtin_bots(const std::filesystem::path &programs_dir);

// Reads a bots file: one bot a line as "ID SECONDS NAME-IN-QUOTES-OR-ONE-WORD COMMAND...",
// blank lines and lines starting with '#' skipped. Relative program paths are taken from the
// file's folder. Returns false with *error naming the line on a malformed line.
bool read_bots_file(const std::filesystem::path &file, std::vector<play::offered_bot> *bots,
                    std::string *error);

}  // namespace server
