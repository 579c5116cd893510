// A game out of a tournament's archive (games.jsonl, one JSON object a line): its record lines
// and what its page says of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "viewer/game_page.h"

namespace viewer {

struct archive_game {
    std::vector<std::string> record;  // setup and move lines with their labels
    game_page_info info;              // names, commands, result and reason
};

// The game numbered `number` in the archive text (the last entry of that number); false with
// *error set when there is none. Torn or unreadable lines are passed over.
bool find_archive_game(std::string_view archive_text, int number, archive_game *game,
                       std::string *error);

// The boards of a game for a page that follows it, worked out with the board core: the board
// after both setups (64 letters, a8 first, '-' for an empty square) and for each move line the
// squares it changes, each as its name and the letter that stands there after ("c3R", "c2-"),
// one after another. A record without both setups gives an empty start.
struct board_track {
    std::string start;
    std::vector<std::string> changes;
};
board_track track_boards(const std::vector<std::string> &record);

}  // namespace viewer
