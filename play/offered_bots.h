// The bots both front ends offer, in one table: playserver's built-in list and the site's. Each
// carries its rating from the offered bots' ladder (scripts/rate_offered_bots.sh writes
// play/offered_ratings.h), so that a person reads how strong a bot is where it is chosen.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "play/play_game.h"

namespace play {

// The bot the ratings are anchored at: rated 0.
constexpr const char *RATING_ANCHOR = "roller";

// The offered bots, the program of each named by its bare name ("seeker", "roller") and given
// to program_path for the command's first word (the site runs the names as they are, playserver
// the programs built or installed beside it).
std::vector<offered_bot> offered_bots(
    const std::function<std::string(const std::string &)> &program_path);

// A bot's rating as the start form shows it beside its name: "rated +312 ± 95", the anchor
// "rated 0 (the anchor)"; empty for a bot that was not rated.
std::string rating_text(const offered_bot &bot);

// A bot as both front ends list it: {"id", "name", "seconds", "rating_text"}, with "rating"
// {"elo", "interval", "anchor"} when it was rated.
nlohmann::json offered_bot_json(const offered_bot &bot);

}  // namespace play
