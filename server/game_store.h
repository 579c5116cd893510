// The games this server holds: each in a folder of its own below the games folder, with the
// record in the bots' format ("record.txt") and its settings ("settings.json"), both replaced
// whole (temporary file, flush, rename) after every change. The bots run off the request
// threads, one process per answer, each game's bot in the game's "bot" folder.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/play_game.h"

namespace server {

// One game with its lock and what the page needs besides the rules: whether its bot is
// thinking, and a version number that grows with every change.
struct game_slot {
    explicit game_slot(play_game g) : game(std::move(g)) {}
    std::mutex lock;
    play_game game;
    std::atomic<bool> stop{false};  // stops its bot: the game ended or the server stops
    std::atomic<bool> over{false};  // the game has ended (read without the lock)
    bool thinking = false;
    std::chrono::steady_clock::time_point thinking_since{};
    std::uint64_t version = 1;
    size_t record_saved = 0;  // record lines already on disk
    double created = 0;       // seconds since the epoch
    std::string history;      // the turns so far as the page draws them,
    size_t history_for = 0;   // made for a record of this many lines
};

// A number from the kernel's random source (not any bot's stream).
unsigned random_number();

// Whether text has the form of a game identifier: 32 lower-case hexadecimal digits.
bool valid_game_id(const std::string &text);

// Writes text to path through a temporary file beside it that is flushed to the disk and
// renamed over path. False when any part fails (path is then left as it was).
bool write_file_atomic(const std::filesystem::path &path, const std::string &text);

class game_store {
public:
    game_store(std::filesystem::path dir, std::vector<bot_entry> bots, int max_games,
               double margin_s = 2.0);
    ~game_store();
    game_store(const game_store &) = delete;
    game_store &operator=(const game_store &) = delete;

    // Reads every game folder back; a game whose bot was to answer is asked again. Returns
    // how many games were read; warnings on standard error for folders that hold no game.
    int load();

    const std::vector<bot_entry> &bots() const { return bots_; }
    const bot_entry *find_bot(const std::string &id) const;

    enum class create_status { created, full, failed };
    // A new game against bot with the person on side `human` (0 or 1).
    create_status create(const bot_entry &bot, int human, std::shared_ptr<game_slot> *out);

    // The game with this identifier, or null (also for an identifier of the wrong form).
    std::shared_ptr<game_slot> find(const std::string &id) const;
    std::vector<std::shared_ptr<game_slot>> all() const;
    int running() const;
    int max_games() const { return max_games_; }

    // After a change to the game (caller holds slot->lock): writes it to disk, bumps its
    // version, and starts its bot when the bot is to answer. False when it cannot be written.
    bool changed(const std::shared_ptr<game_slot> &slot);

    // Stops every bot and waits for their threads.
    void shutdown();

private:
    bool save(game_slot &slot);
    void start_bot(const std::shared_ptr<game_slot> &slot);
    void run_bot_thread(std::shared_ptr<game_slot> slot);
    std::shared_ptr<game_slot> read_game(const std::filesystem::path &folder, std::string *why);

    std::filesystem::path dir_;
    std::vector<bot_entry> bots_;
    int max_games_;
    double margin_s_;
    mutable std::mutex lock_;
    std::map<std::string, std::shared_ptr<game_slot>> games_;
    std::mutex threads_lock_;
    std::condition_variable threads_done_;
    int threads_ = 0;
    std::atomic<bool> stopping_{false};
};

}  // namespace server
