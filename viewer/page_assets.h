// The fixed parts of a game page, made from the page files of web/: its style sheet (the board's
// drawing, the side panel and the replay page's own), its markup and its script (the board's
// drawing, the side panel, then the replay). The game itself goes in between as a JSON block with
// the id "game-data".
#pragma once

#include <string>

namespace viewer {

const std::string &page_style();
const std::string &page_body();
const std::string &page_script();

}  // namespace viewer
