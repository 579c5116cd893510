#include "server/game_slot.h"

namespace server {

using nlohmann::json;

play::view_extras extras_of(game_slot &slot) {
    play::view_extras x;
    x.version = slot.version;
    x.created = slot.created;
    x.thinking = slot.thinking;
    x.stopped = slot.stopped;
    x.waiting = slot.waiting;
    x.dropped = slot.dropped;
    x.replay_href = "/games/" + slot.game.id() + "/replay";
    x.history = &slot.history;
    return x;
}

json summary_json(game_slot &slot) { return play::summary_json(slot.game, extras_of(slot)); }

std::string game_view_json(game_slot &slot) {
    return play::game_view_json(slot.game, extras_of(slot));
}

std::string served_view(const game_view_text &view, std::chrono::steady_clock::time_point now) {
    if (!view.thinking) return view.json;
    return play::with_thinking_seconds(
        view.json, std::chrono::duration<double>(now - view.thinking_since).count());
}

void game_slot::publish() {
    auto v = std::make_shared<game_view_text>();
    v->json = game_view_json(*this);
    v->thinking = thinking;
    v->thinking_since = thinking_since;
    std::lock_guard<std::mutex> g(view_lock_);
    view_ = std::move(v);
    for (const auto &[id, w] : watchers_) w(view_);
}

std::uint64_t game_slot::watch(view_watcher w) {
    std::lock_guard<std::mutex> g(view_lock_);
    const std::uint64_t id = next_watcher_++;
    w(gone_ ? nullptr : view_);
    if (!gone_) watchers_.emplace(id, std::move(w));
    return id;
}

void game_slot::unwatch(std::uint64_t id) {
    std::lock_guard<std::mutex> g(view_lock_);
    watchers_.erase(id);
}

void game_slot::gone() {
    std::lock_guard<std::mutex> g(view_lock_);
    gone_ = true;
    for (const auto &[id, w] : watchers_) w(nullptr);
    watchers_.clear();
}

}  // namespace server
