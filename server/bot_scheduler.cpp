#include "server/bot_scheduler.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace server {

namespace fs = std::filesystem;

namespace {

// A bot our side could not ask is asked again after this at most.
constexpr std::chrono::milliseconds RETRY_MOST{30000};
// Bots run this many levels of niceness below the server: a person's request is answered first,
// even when every core is busy with thinking bots.
constexpr int BOT_NICENESS = 10;

}  // namespace

bot_scheduler::bot_scheduler(fs::path games_dir, double margin_s, hooks h)
    : dir_(std::move(games_dir)), margin_s_(margin_s), hooks_(std::move(h)) {}

void bot_scheduler::wait_all() {
    std::unique_lock<std::mutex> g(runners_lock_);
    runners_done_.wait(g, [this] { return runners_ == 0; });
}

void bot_scheduler::retry_later(game_slot &slot, const std::string &why) {
    slot.thinking = false;
    slot.retry_delay = std::min(RETRY_MOST, std::max(first_retry_, slot.retry_delay * 2));
    slot.retry_at = std::chrono::steady_clock::now() + slot.retry_delay;
    slot.retry_due = true;
    if (slot.waiting != why) {
        fprintf(stderr, "playserver: game %s waits for its bot: %s\n", slot.game.id().c_str(),
                why.c_str());
        slot.waiting = why;
        ++slot.version;  // the page shows why
    }
    slot.publish();
}

void bot_scheduler::start_bot(const std::shared_ptr<game_slot> &slot) {
    if (slot->thinking || stopping_ || !slot->stopped.empty() || slot->deleted) return;
    slot->thinking = true;
    slot->thinking_since = std::chrono::steady_clock::now();
    slot->bot_asked = true;
    if (slot->has_runner) {
        slot->bot_wake.notify_one();
        return;
    }
    slot->has_runner = true;
    {
        std::lock_guard<std::mutex> g(runners_lock_);
        ++runners_;
    }
    std::thread([this, slot] { runner(slot); }).detach();
}

void bot_scheduler::runner(std::shared_ptr<game_slot> slot) {
    {
        std::unique_lock<std::mutex> g(slot->lock);
        while (true) {
            // A game left waiting for its person lets its runner go after a while; the next
            // answer asked starts another. A bot our side could not ask is asked again when its
            // time comes.
            const auto woken = [&] { return slot->bot_asked || slot->stop; };
            if (slot->retry_due) {
                slot->bot_wake.wait_until(g, slot->retry_at, woken);
                if (slot->stop) break;
                slot->retry_due = false;
                if (!slot->thinking) {
                    slot->thinking = true;
                    slot->thinking_since = std::chrono::steady_clock::now();
                }
            } else if (!slot->bot_wake.wait_for(g, std::chrono::seconds(60), woken)) {
                break;
            }
            if (slot->stop) break;
            slot->bot_asked = false;
            ask_game_bot(slot, g);
        }
        slot->has_runner = false;
        if (slot->thinking) {  // asked when the server stopped: asked again when it runs next
            slot->thinking = false;
            ++slot->version;
            slot->publish();
        }
    }
    std::lock_guard<std::mutex> g(runners_lock_);
    if (--runners_ == 0) runners_done_.notify_all();
}

void bot_scheduler::ask_game_bot(const std::shared_ptr<game_slot> &slot,
                                 std::unique_lock<std::mutex> &g) {
    const play::play_game &game = slot->game;
    if (!game.bot_to_act() || slot->stop) {
        slot->thinking = false;
        slot->publish();
        return;
    }
    std::error_code ec;
    match::bot_request q;
    q.command = game.bot().command;
    q.seed = game.seed();
    q.base = fs::current_path(ec);
    q.dir = dir_ / game.id() / BOT_FOLDER;
    q.record = game.record_text();
    q.tcmove = game.bot().seconds;
    q.margin = margin_s_;
    q.placeholder = "playserver";
    q.niceness = BOT_NICENESS;
    q.stop = &slot->stop;

    // Our side's faults are never the bot's: its folder must be one of ours.
    match::bot_reply reply;
    if (const std::string fault = hooks_.bot_folder_fault(game.id()); !fault.empty()) {
        reply.kind = match::bot_reply::harness_fault;
        reply.detail = fault;
    } else {
        g.unlock();
        reply = ask_(q);
        g.lock();
    }
    if (reply.kind == match::bot_reply::stopped || slot->stop) return;  // the runner ends
    if (reply.kind == match::bot_reply::harness_fault)
        return retry_later(*slot, "the bot could not be asked: " + reply.detail);
    slot->thinking = false;
    const play::play_game before = slot->game;
    const std::string was_waiting = std::exchange(slot->waiting, "");
    slot->game.bot_answer(reply);
    if (!hooks_.changed(slot, before)) {
        const int err = errno;
        slot->waiting = was_waiting;
        return retry_later(*slot, std::string("the bot's answer cannot be written to disk (") +
                                      strerror(err) + ")");
    }
    slot->retry_delay = std::chrono::milliseconds(0);
}

}  // namespace server
