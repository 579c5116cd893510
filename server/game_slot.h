// One game as the store holds it, with its lock, and the view cache: the game as the page reads
// it, made once per change and read under a small lock of its own, so that a reader never waits
// for a change being made or written.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "play/game_view.h"
#include "play/play_game.h"

namespace server {

// A game as the page reads it, made once per change: its JSON text without the bot's thinking
// time so far, which the server adds when it answers.
struct game_view_text {
    std::string json;
    bool thinking = false;
    std::chrono::steady_clock::time_point thinking_since{};
};

// One game with its lock and what the page needs besides the rules: whether its bot is
// thinking, and a version number that grows with every change.
struct game_slot {
    explicit game_slot(play::play_game g) : game(std::move(g)) {}
    std::mutex lock;
    play::play_game game;
    std::atomic<bool> stop{false};  // stops its bot: the game ended or the server stops
    std::atomic<bool> over{false};  // the game has ended (read without the lock)
    // Why the game cannot go on, when its bot is no longer offered ("" while it can): it is
    // read and replayed, and every action is refused with this reason.
    std::string stopped;
    bool deleted = false;  // taken out of the store: no action or bot answer changes it
    bool thinking = false;
    std::chrono::steady_clock::time_point thinking_since{};
    // Why its bot is to be asked again (our side could not ask it, or not save its answer),
    // and when: the delay doubles, up to a bound, while it fails.
    std::string waiting;
    // The unit of the turn in the making that no longer played when the game was read back,
    // in the view's words, until the game next changes.
    std::string dropped;
    bool retry_due = false;
    std::chrono::steady_clock::time_point retry_at{};
    std::chrono::milliseconds retry_delay{0};
    std::uint64_t version = 1;
    size_t record_saved = 0;      // record lines already on disk
    double created = 0;           // seconds since the epoch
    double ended = 0;             // when it ended, once over (seconds since the epoch)
    play::history_cache history;  // the turns so far as the page draws them
    // The game's bot runner: a thread of its own while the game runs and its bot was asked in
    // the last minute, woken under `lock`.
    std::condition_variable bot_wake;
    bool bot_asked = false;
    bool has_runner = false;

    // The view as of the last change, read under its own small lock: a reader never waits for
    // a change being made or written.
    std::shared_ptr<const game_view_text> view() const {
        std::lock_guard<std::mutex> g(view_lock_);
        return view_;
    }
    // Remakes the view from the game (caller holds lock), and hands it to every watcher.
    void publish();

    // A watcher of the game's view: called with the view at once, then after every change, in
    // order; with null once the game is taken away. It is called under the view's lock, so it
    // only hands the view on.
    using view_watcher = std::function<void(const std::shared_ptr<const game_view_text> &)>;
    std::uint64_t watch(view_watcher w);
    void unwatch(std::uint64_t id);
    // Tells every watcher that the game was taken away.
    void gone();

private:
    mutable std::mutex view_lock_;
    std::shared_ptr<const game_view_text> view_;
    std::map<std::uint64_t, view_watcher> watchers_;  // under view_lock_
    std::uint64_t next_watcher_ = 0;
    bool gone_ = false;
};

// What the store adds to a game's view (caller holds slot.lock): the replay page at
// "/games/ID/replay".
play::view_extras extras_of(game_slot &slot);

// The summary of a game in the list of games (caller holds slot.lock).
nlohmann::json summary_json(game_slot &slot);

// The whole game as the page reads it, except the bot's thinking time so far (caller holds
// slot.lock).
std::string game_view_json(game_slot &slot);

// A view as it is served at `now`: with the bot's thinking time so far while it thinks.
std::string served_view(const game_view_text &view, std::chrono::steady_clock::time_point now);

}  // namespace server
