// The files a finished game leaves in the output folder beside results.csv: its record
// ("game-0001.txt") and the page that replays it ("game-0001.html").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "arena/results_file.h"

namespace arena {

// Writes the record lines of the game of `row`, then its page. False (with a message on
// standard error) when the record cannot be written; a game without a page is still finished.
bool write_game_files(const std::filesystem::path &out, const result_row &row,
                      const std::vector<std::string> &record);

}  // namespace arena
