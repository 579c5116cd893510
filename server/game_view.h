// The game as the page reads it: the JSON API's game and summary, made from a game_slot.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "server/game_store.h"

namespace server {

// The summary of a game in the list of games (caller holds slot.lock).
nlohmann::json summary_json(const game_slot &slot);

// The whole game as the page reads it, except the bot's thinking time so far, which grows
// while nothing else changes (caller holds slot.lock).
std::string game_view_json(game_slot &slot);

// A view as it is served at `now`: with the bot's thinking time so far while it thinks.
std::string served_view(const game_view_text &view, std::chrono::steady_clock::time_point now);

}  // namespace server
