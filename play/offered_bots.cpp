#include "play/offered_bots.h"

#include <cmath>
#include <cstdio>

#include "play/offered_ratings.h"

namespace play {

namespace {

struct offered_entry {
    const char *id;
    const char *name;
    const char *program;
    std::vector<std::string> args;  // after the program, {seed} kept for each game
    int seconds;
};

// The one list: in the order the start form shows it, the weakest first.
const std::vector<offered_entry> &entries() {
    static const std::vector<offered_entry> list = {
        {"roller", "roller", "roller", {"-b", "-r", "{seed}"}, 2},
        {"roller-filters",
         "roller, avoiding losses, preferring rabbit advances",
         "roller",
         {"-b", "-xs", "-ar", "-r", "{seed}"},
         2},
        {"seeker-d2", "seeker, depth 2", "seeker", {"-d", "2", "-r", "{seed}"}, 10},
        {"seeker-d4", "seeker, depth 4", "seeker", {"-d", "4", "-r", "{seed}"}, 10},
        {"seeker-d6", "seeker, depth 6", "seeker", {"-d", "6", "-r", "{seed}"}, 30},
        {"seeker-1s", "seeker, 1 s a move", "seeker", {"-r", "{seed}"}, 1},
        {"seeker-3s", "seeker, 3 s a move", "seeker", {"-r", "{seed}"}, 3},
        {"seeker-10s", "seeker, 10 s a move", "seeker", {"-r", "{seed}"}, 10},
    };
    return list;
}

}  // namespace

std::vector<offered_bot> offered_bots(
    const std::function<std::string(const std::string &)> &program_path) {
    std::vector<offered_bot> bots;
    for (const offered_entry &e : entries()) {
        offered_bot b;
        b.id = e.id;
        b.name = e.name;
        b.command.push_back(program_path(e.program));
        b.command.insert(b.command.end(), e.args.begin(), e.args.end());
        b.seconds = e.seconds;
        for (const offered_rating &r : OFFERED_RATINGS)
            if (b.id == r.id) {
                b.elo = r.elo;
                b.elo_interval = r.interval;
            }
        bots.push_back(std::move(b));
    }
    return bots;
}

std::string rating_text(const offered_bot &bot) {
    if (bot.elo_interval < 0) return "";
    if (bot.id == RATING_ANCHOR) return "rated 0 (the anchor)";
    char text[64];
    std::snprintf(text, sizeof text, "rated %+.0f \u00b1 %.0f", bot.elo, bot.elo_interval);
    return text;
}

nlohmann::json offered_bot_json(const offered_bot &bot) {
    nlohmann::json j = {{"id", bot.id},
                        {"name", bot.name},
                        {"seconds", bot.seconds},
                        {"rating_text", rating_text(bot)}};
    if (bot.elo_interval >= 0)
        j["rating"] = {{"elo", bot.elo}, {"interval", bot.elo_interval}, {"anchor", RATING_ANCHOR}};
    return j;
}

}  // namespace play
