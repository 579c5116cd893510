// A hint for the person: what seeker would play at the start of the person's turn, with its line,
// score and depth. seeker runs as a process through the match layer, in a scratch folder of its
// own, on the game's record ending in the request of the person's turn; the game, its record and
// its files are never touched, and its bot is never asked.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "play/hint_answer.h"
#include "server/game_store.h"

namespace server {

struct hint_settings {
    std::vector<std::string> seeker;  // the program and its words before the protocol's three
    int seconds = 2;                  // the search's time, written as "tcmove="
    double margin = 2.0;              // seconds past it before seeker is stopped
    int most_at_once = 2;             // hints worked out at once, over all games
    // Where seeker's scratch folders are made (the games store's scratch folder); the system's
    // temporary folder when empty.
    std::filesystem::path scratch;
};

// The seeker program that stands beside playserver, where the built-in bot list finds it.
std::string seeker_beside(const std::filesystem::path &programs_dir);

class hint_service {
public:
    explicit hint_service(hint_settings s);

    // Works out a hint for the game in slot (taking slot->lock only to read the game): 409 when
    // it is not the person's turn in play, 429 while a hint of the same game is being worked
    // out, 503 while most_at_once others are, 500 when seeker gives none.
    play::hint_answer ask(game_slot &slot);

    // Stops the hints being worked out; later requests get 503.
    void stop();

    const hint_settings &settings() const { return settings_; }

private:
    hint_settings settings_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::set<std::string> running_;  // the games whose hint is being worked out
};

}  // namespace server
