// The games this server holds: each in a folder of its own below the games folder, with the
// record in the bots' format ("record.txt") and its settings ("settings.json", a saved game's
// fields and the times), both replaced whole after every change, before the change is answered.
// The files are written and flushed by game_files, the bots asked by bot_scheduler, and each
// game's view kept by its slot (game_slot).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "match/bot_protocol.h"
#include "play/game_view.h"
#include "play/play_game.h"
#include "play/saved_game.h"
#include "server/bot_scheduler.h"
#include "server/game_files.h"
#include "server/game_slot.h"

namespace server {

// A number from the kernel's random source (not any bot's stream).
unsigned random_number();

// Whether text has the form of a game identifier, as every saved game's is.
using play::valid_game_id;

class game_store {
public:
    // At most `max_games` games run at once; of the finished ones, the `keep_games` that ended
    // last are kept (0: all).
    game_store(std::filesystem::path dir, std::vector<play::offered_bot> bots, int max_games,
               double margin_s = 2.0, int keep_games = 0);
    ~game_store();
    game_store(const game_store &) = delete;
    game_store &operator=(const game_store &) = delete;

    // Reads every game folder back; a game whose bot was to answer is asked again. Returns
    // how many games were read; warnings on standard error for folders that hold no game. A
    // game's bot is looked up by its name in the bots offered now (a game written with the bot's
    // command, by its command): a bot no longer offered leaves the game readable but stopped.
    // A game that cannot be read is listed in unreadable() and left as it is on disk. The
    // scratch folder is emptied. -1, with *error saying why, when the games folder cannot be
    // opened or written.
    int load(std::string *error = nullptr);

    // The game folders whose game could not be read, with why: by identifier.
    std::map<std::string, std::string> unreadable() const;
    // Where scratch work (a hint's seeker) is done: a folder inside the games folder whose name
    // is no game's, emptied at every start.
    std::filesystem::path scratch_dir() const;

    const std::vector<play::offered_bot> &bots() const { return bots_; }
    const play::offered_bot *find_bot(const std::string &id) const;

    enum class create_status { created, full, failed };
    // A new game against bot with the person on side `human` (0 or 1).
    create_status create(const play::offered_bot &bot, int human, std::shared_ptr<game_slot> *out);

    // The game with this identifier, or null (also for an identifier of the wrong form).
    std::shared_ptr<game_slot> find(const std::string &id) const;
    std::vector<std::shared_ptr<game_slot>> all() const;
    // The games that can go on (not over, not stopped).
    int running() const;
    int max_games() const { return max_games_; }
    int keep_games() const { return keep_games_; }

    // Takes the game out of the store and its folder off the disk, its bot stopped first; a
    // game folder that could not be read is taken off the disk too. False when there is no such
    // game.
    bool remove(const std::string &id);
    // Removes the finished games past `keep_games`, those that ended first, when a game has
    // ended since the last look; how many. Called where no game's lock is held.
    int prune_if_due();

    // After a change to the game (caller holds slot->lock): writes it to disk, bumps its
    // version, starts its bot when the bot is to answer and remakes its view. False when it
    // cannot be written: the game is then put back as `before` and nothing else is changed.
    bool changed(const std::shared_ptr<game_slot> &slot, const play::play_game &before);

    // A file of the game's own beside its record (its analysis), written as the record is:
    // whole, through a scratch file beside it, never through a link, flushed off the request
    // threads. False (errno set) when the game's folder cannot be opened or the file written.
    bool write_game_file(const std::string &id, const std::string &name, const std::string &text);
    // Such a file read back (as the record is); false with *why when it cannot be.
    bool read_game_file(const std::string &id, const std::string &name, std::string *text,
                        std::string *why) const;
    // Called with a game's identifier once remove has taken it away, where no game's lock is
    // held: what works on the game beside its bot stops there. Set before load.
    void on_remove(std::function<void(const std::string &)> f) { on_remove_ = std::move(f); }

    // Stops every bot, waits for their threads, and flushes what is written to the disk.
    void shutdown();

    // How a bot is asked (match::ask_bot unless a test puts another), and how long a game
    // waits before its bot is asked again after a fault of our own side; set before load.
    using bot_asker = bot_scheduler::bot_asker;
    void set_bot_asker(bot_asker ask, std::chrono::milliseconds first_retry) {
        bots_run_.set_bot_asker(std::move(ask), first_retry);
    }

private:
    bool save(game_slot &slot);
    // The game in the folder `name`, or null with *why; a game read that cannot go on has its
    // reason in `stopped`.
    std::shared_ptr<game_slot> read_game(const std::string &name, std::string *why);
    // The game's folder, opened without following a link (-1 when it cannot be).
    int open_game_folder(const std::string &id) const;
    // Why the game's bot cannot be asked in its folder ("" when it can): its bot folder is
    // made when missing, and refused when a link or anything but a folder is in its place.
    std::string bot_folder_fault(const std::string &id) const;
    // The bot a game's settings name (its "bot" field and its name as shown), looked up in the
    // list; one not offered (with *stopped saying so) has no command.
    play::offered_bot bot_of(const nlohmann::json &bot, const std::string &name,
                             std::string *stopped) const;

    std::filesystem::path dir_;
    int dir_fd_ = -1;                                // the games folder, opened once by load
    std::map<std::string, std::string> unreadable_;  // under lock_
    std::vector<play::offered_bot> bots_;
    int max_games_;
    int keep_games_;
    std::atomic<bool> prune_due_{false};
    std::function<void(const std::string &)> on_remove_;
    mutable std::shared_mutex lock_;
    std::map<std::string, std::shared_ptr<game_slot>> games_;
    // The bots asked off the request threads, and the thread that flushes what is written:
    // made last, since their threads call back into the store.
    bot_scheduler bots_run_;
    disk_flusher flusher_;
};

}  // namespace server
