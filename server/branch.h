// A branch explored from a position of a finished game's replay: the page holds it (the turns
// played from the position and the units of the turn in the making) and sends it with each
// action; the server replays the game's record up to the position and the branch through the
// referee, applies the action and answers with the branch and its view, as a game's. The person
// plays the side to move at the position; seeker answers the other side and judges the position
// reached, both through the hint's machinery. Nothing of the game is changed or written.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>

#include "server/game_slot.h"

namespace server {

class hint_service;

struct branch_answer {
    int status;
    nlohmann::json body;
};

// The action of `request` ({"at", "lines", "units", "op", "unit"}) on the branch of the game in
// slot: "view", "unit", "undo", "finish", or "reply" (seeker's answer, then its view of the
// position reached). 400 for a malformed request, 409 when the game is not over or the branch no
// longer replays, 422 for an action the rules refuse (their words).
branch_answer answer_branch(game_slot &slot, hint_service *hints, const nlohmann::json &request);

}  // namespace server
