// The game as the page reads it: the JSON API's game and summary, made from a play_game and what
// its keeper adds (playserver's store, or the site's rules in the browser).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "play/play_game.h"

namespace play {

// The turns so far as the page draws them, kept between views and remade only when the record
// grows.
struct history_cache {
    std::string json;
    size_t made_for = 0;             // made for a record of this many lines
    std::vector<std::string> turns;  // each turn's part of it, kept as it grows
};

// What a game's keeper adds to the rules' game.
struct view_extras {
    std::uint64_t version = 1;  // grows with every change
    double created = 0;         // seconds since the epoch
    bool thinking = false;      // its bot is working out an answer
    // Why the game cannot go on, when its bot is no longer offered ("" while it can).
    std::string stopped;
    // Why its bot has not been asked yet, when our side could not ask it or could not save its
    // answer ("" otherwise): the game waits and the bot is asked again.
    std::string waiting;
    // What became of a unit of the turn in the making that no longer played when the game was
    // read back ("" when none was dropped), until the game next changes.
    std::string dropped;
    std::string replay_href;  // where a finished game is replayed
    // Kept between views of the same game, or null (made each time).
    history_cache *history = nullptr;
};

// The summary of a game in the list of games.
nlohmann::json summary_json(const play_game &g, const view_extras &x);

// The whole game as the page reads it, except the bot's thinking time so far, which grows while
// nothing else changes.
std::string game_view_json(const play_game &g, const view_extras &x);

// A view with the bot's thinking time so far added (seconds).
std::string with_thinking_seconds(std::string view, double seconds);

}  // namespace play
