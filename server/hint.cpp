#include "server/hint.h"

#include <algorithm>
#include <cstdio>

#include "match/ask_bot.h"
#include "server/bot_list.h"

namespace server {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Hints run as far below the server's priority as the games' bots do: a person's request is
// answered first.
constexpr int HINT_NICENESS = 10;

}  // namespace

std::string seeker_beside(const fs::path &programs_dir) {
    for (const play::offered_bot &b : builtin_bots(programs_dir))
        if (!b.command.empty() && fs::path(b.command[0]).filename() == "seeker")
            return b.command[0];
    return (programs_dir / "seeker").string();
}

hint_service::hint_service(hint_settings s) : settings_(std::move(s)) {}

void hint_service::stop() { stop_ = true; }

play::hint_answer hint_service::ask(game_slot &slot) {
    // What the hint needs of the game, read at once: seeker works on a copy.
    play::hint_question h;
    {
        std::lock_guard<std::mutex> g(slot.lock);
        if (auto no = play::hint_refusal(slot.game)) return *no;
        h = play::hint_question_of(slot.game, slot.version);
    }
    const std::string &id = h.id;

    // One hint a game, and a few over all games: each one keeps a core busy.
    {
        std::lock_guard<std::mutex> g(lock_);
        if (stop_) return play::hint_refused(503, "the server is stopping");
        if (running_.count(id))
            return play::hint_refused(429, "a hint for this game is being worked out: wait for it");
        if (static_cast<int>(running_.size()) >= settings_.most_at_once)
            return play::hint_refused(
                503, std::to_string(running_.size()) +
                         " hints are being worked out: try again in a few seconds");
        running_.insert(id);
    }
    struct release {
        hint_service *s;
        std::string id;
        ~release() {
            std::lock_guard<std::mutex> g(s->lock_);
            s->running_.erase(id);
        }
    } const place{this, id};

    match::bot_request q;
    q.command = settings_.seeker;
    q.command.insert(q.command.end(), {"-r", "{seed}"});
    q.seed = h.seed;
    std::error_code ec;
    q.base = fs::current_path(ec);
    q.record = h.record;
    q.tcmove = settings_.seconds;
    q.margin = settings_.margin;
    q.placeholder = "playserver";
    q.niceness = HINT_NICENESS;
    q.stop = &stop_;
    const match::scratch_answer a =
        match::ask_bot_in_scratch(q, settings_.scratch, "hint", "occ.log");
    if (!a.made) return play::hint_refused(500, "no scratch folder for seeker");
    if (a.reply.kind == match::bot_reply::stopped)
        return play::hint_refused(503, "the server is stopping");
    return play::hint_body(h, a.reply, a.kept);
}

}  // namespace server
