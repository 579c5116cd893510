// The illustrated guide to the game: a few positions, each a short record the referee accepts and
// a caption, with the page data the board drawing shows them from (the replay page's data: the
// start, the turn's steps, captures and boards), and the pieces frozen at the start.
#pragma once

#include <string>
#include <vector>

namespace viewer {

struct guide_example {
    std::string id;             // the example's name in the page ("push")
    std::string title;          // its heading
    std::string text;           // what it shows, read before the turn
    std::string after;          // what the turn did, read after it
    std::string record;         // setups of the position and the one turn it shows
    bool marks_frozen = false;  // whether the page marks the pieces frozen at the start
};

// The guide's data as a script the page loads ("window.GUIDE = {...};\n"): its introduction and,
// per example, its words, the page data of its record and the squares of the frozen pieces at
// its start (none where it does not mark them). Empty with *error set when an example is not a
// record the referee accepts whole.
std::string guide_script(std::string *error);

}  // namespace viewer
