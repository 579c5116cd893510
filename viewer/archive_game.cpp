#include "viewer/archive_game.h"

#include <nlohmann/json.hpp>

namespace viewer {

using nlohmann::json;

bool find_archive_game(std::string_view text, int number, archive_game *game, std::string *error) {
    bool found = false;
    size_t at = 0;
    for (size_t end = text.find('\n'); end != std::string_view::npos;
         at = end + 1, end = text.find('\n', at)) {
        const json j = json::parse(text.substr(at, end - at), nullptr, false);
        if (!j.is_object() || j.value("game", 0) != number) continue;
        try {
            archive_game g;
            g.record = j.at("record").get<std::vector<std::string>>();
            g.info.white = j.at("white").at("name").get<std::string>();
            g.info.black = j.at("black").at("name").get<std::string>();
            g.info.white_command = j.at("white").at("command").get<std::string>();
            g.info.black_command = j.at("black").at("command").get<std::string>();
            const std::string result = j.at("result").get<std::string>();
            const int winner = result == "1-0" ? 0 : result == "0-1" ? 1 : -1;
            const game_outcome o = ending_outcome(winner, j.at("reason").get<std::string>(),
                                                  j.at("detail").get<std::string>());
            g.info.result = o.result;
            g.info.reason = o.reason;
            *game = std::move(g);
            found = true;
        } catch (const json::exception &) {
        }
    }
    if (!found) *error = "no game " + std::to_string(number) + " in the archive";
    return found;
}

}  // namespace viewer
