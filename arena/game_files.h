// The files of their own that some finished games leave in the output folder beside the
// archive: the record ("game-0001.txt") and the page that replays it ("game-0001.html").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "arena/archive.h"
#include "arena/cli.h"
#include "arena/results_file.h"
#include "match/game.h"

namespace arena {

// What the archive keeps of a game as it starts: when, the book's setups, the time allowed.
archived_game started_entry(const match::game_setup &g);
// The rest, once it has finished: its row, record, each move's time, the boards for the page
// and when it ended.
void finish_entry(archived_game *entry, const result_row &row, const match::game_result &r);

// Whether the game of `row` gets files of its own: every game with --pages, else a game lost by
// a fault, unless --keep none.
bool wants_game_files(const options &o, const result_row &row);

// Writes the record lines of the game of `row` in a tournament of `games` games, then its page,
// with the game's analysis (a JSON object) in its data when one is given. False (with a message
// on standard error) when the record cannot be written; a game without a page is still finished.
bool write_game_files(const std::filesystem::path &out, const result_row &row,
                      const std::vector<std::string> &record, int games,
                      const std::string &analysis_json = "");

}  // namespace arena
