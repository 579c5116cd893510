// The saved form of a person's game, as both its keepers store it: playserver's settings.json
// (beside record.txt) and the site's entry in the browser's storage. One writer and one reader of
// the fields they share: the game's id, its bot, the person's colour, the seed, the end, and the
// person's turn in the making as its units with the label of that turn; each keeper adds its own
// fields (the times, the version) and keeps the record where it keeps it.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "play/play_game.h"

namespace play {

// Whether text is a game's id: 32 lower-case hexadecimal digits.
bool valid_game_id(const std::string &text);

// The seeds a saved game may have.
constexpr unsigned SAVED_SEED_MAX = 2147483647;

// The shared fields of g: "id", "bot" (its name in the bot list, never its command), "bot_name",
// "human", "seed", "taken_back" (the lines of each take-back, once there was one), and "end" once
// the game is over, else "due" and "units".
nlohmann::json saved_fields(const play_game &g);

// The bot a saved game names: its "bot" field (a name, or an earlier server's object with the
// command) and "bot_name" (its name as shown, "bot" when missing). *stopped is set when the keeper
// no longer offers it.
using bot_lookup = std::function<offered_bot(const nlohmann::json &bot, const std::string &name,
                                             std::string *stopped)>;

// A saved game read back, or why it cannot be.
struct saved_read {
    enum where_t { fields, record } fault_in = fields;  // where `why` is
    std::string why;                                    // empty when read
    std::optional<play_game> game;
    std::string stopped;  // why it cannot go on: its bot is no longer offered (a game running)
    // The unit of the turn in the making that no longer plays, dropped with those after it.
    std::string dropped;
};

// Why the shared fields of `saved` cannot be taken as they are: each of the right type and
// within its range ("" when all are). "record" is the keeper's to check.
std::string saved_fault(const nlohmann::json &saved);

// Reads a saved game: its fields checked, its record lines replayed through the referee, its end
// when the record does not end it, and the units of the turn in the making when that turn is
// still due. A unit that no longer plays is dropped with those after it, and the game kept.
saved_read read_saved(const nlohmann::json &saved, const std::vector<std::string> &record,
                      const bot_lookup &bot);

// What a view says of a dropped unit.
std::string dropped_text(const std::string &unit);

}  // namespace play
