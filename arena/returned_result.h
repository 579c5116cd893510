// A game's result as a cluster worker returned it is taken only when its record, replayed by the
// referee here, agrees with it: the record must be legal move by move, and the winner, the
// reason and the turns must be those the replay gives (a game the record leaves unfinished must
// have ended by a fault of the side whose answer was due).
#pragma once

#include <string>

#include "match/game.h"

namespace arena {

// "" when `r` agrees with its record replayed under the settings of `g`; then the winner, the
// reason, the turns and the final position of `r` are the replay's. Otherwise what is wrong.
std::string judge_returned_result(const match::game_setup &g, match::game_result *r);

}  // namespace arena
