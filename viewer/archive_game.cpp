#include "viewer/archive_game.h"

#include <nlohmann/json.hpp>

#include "core/position.h"
#include "viewer/game_record.h"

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

board_track track_boards(const std::vector<std::string> &record) {
    board_track t;
    std::string text;
    for (const std::string &line : record) text += line + "\n";
    game_record rec;
    std::string why;
    if (record.size() < 2 || !read_game_record(text, &rec, &why)) return t;
    const replayed_game game = replay(rec);
    t.start = board_letters(&game.start);
    std::string before = t.start;
    for (const turn_view &turn : game.turns) {
        const std::string after = board_letters(&turn.after);
        std::string changed;
        for (size_t sq = 0; sq < 64 && sq < after.size(); ++sq)
            if (after[sq] != before[sq]) {
                changed += static_cast<char>('a' + sq % 8);
                changed += static_cast<char>('8' - sq / 8);
                changed += after[sq];
            }
        t.changes.push_back(std::move(changed));
        before = after;
    }
    return t;
}

}  // namespace viewer
