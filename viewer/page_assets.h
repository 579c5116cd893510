// The fixed parts of a game page: its style sheet, its markup and its script. The game itself
// goes in between as a JSON block with the id "game-data".
#pragma once

namespace viewer {

extern const char PAGE_STYLE[];
extern const char PAGE_BODY[];
extern const char PAGE_SCRIPT[];

}  // namespace viewer
