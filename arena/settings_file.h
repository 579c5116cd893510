// tournament.txt: the bots and settings of a tournament, written at its start and read back by
// --resume, so that a resumed tournament plays on exactly as it began.
#pragma once

#include <filesystem>
#include <string>

#include "arena/cli.h"

namespace arena {

extern const char SETTINGS_FILE[];  // "tournament.txt"

// Writes the settings of `o` and the folder the bot commands are taken from, as a whole file.
// A resumed tournament writes them again before its first game, with what the resume changed
// (--games, --jobs, --keep).
bool write_settings(const std::filesystem::path &dir, const options &o,
                    const std::filesystem::path &base, std::string *error);

// Reads them back into *o (keeping --games, --jobs and --keep when given again) and *base.
bool read_settings(const std::filesystem::path &dir, options *o, std::filesystem::path *base,
                   std::string *error);

}  // namespace arena
