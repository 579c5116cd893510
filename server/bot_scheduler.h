// The bots of the store's games, asked off the request threads: each running game whose bot was
// asked in the last minute has a runner thread of its own, woken under the game's lock, that
// asks the bot as a process (one per answer, in the game's "bot" folder) and hands the answer to
// the game; a bot our side could not ask, or whose answer could not be saved, is asked again
// after a delay that doubles up to a bound.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "match/ask_bot.h"
#include "match/bot_protocol.h"
#include "play/play_game.h"
#include "server/game_slot.h"

namespace server {

// The folder of a game's folder where its bot runs.
inline constexpr const char *BOT_FOLDER = "bot";

class bot_scheduler {
public:
    // What the scheduler asks of the store.
    struct hooks {
        // After the bot's answer changed the game (caller holds slot->lock): saved, or false
        // with the game put back as `before` (errno set).
        std::function<bool(const std::shared_ptr<game_slot> &, const play::play_game &)> changed;
        // Why the game's bot cannot be asked in its folder ("" when it can).
        std::function<std::string(const std::string &)> bot_folder_fault;
    };
    bot_scheduler(std::filesystem::path games_dir, double margin_s, hooks h);

    // How a bot is asked (match::ask_bot unless a test puts another), and how long a game
    // waits before its bot is asked again after a fault of our own side.
    using bot_asker = std::function<match::bot_reply(const match::bot_request &)>;
    void set_bot_asker(bot_asker ask, std::chrono::milliseconds first_retry) {
        ask_ = std::move(ask);
        first_retry_ = first_retry;
    }

    // Asks the game's bot runner for an answer, starting it if the game has none (caller holds
    // slot->lock).
    void start_bot(const std::shared_ptr<game_slot> &slot);
    // No bot is asked from now on; the games' `stop` ends their runners.
    void begin_stop() { stopping_ = true; }
    // Waits until every runner has ended.
    void wait_all();

private:
    void runner(std::shared_ptr<game_slot> slot);
    // One answer of the bot (lock held by g, let go while the bot runs).
    void ask_game_bot(const std::shared_ptr<game_slot> &slot, std::unique_lock<std::mutex> &g);
    // The game's bot is to be asked again after a while, for `why` (caller holds slot->lock).
    void retry_later(game_slot &slot, const std::string &why);

    std::filesystem::path dir_;
    double margin_s_;
    hooks hooks_;
    bot_asker ask_ = match::ask_bot;
    std::chrono::milliseconds first_retry_{1000};
    std::atomic<bool> stopping_{false};
    std::mutex runners_lock_;
    std::condition_variable runners_done_;
    int runners_ = 0;
};

}  // namespace server
