// The games this server holds: each in a folder of its own below the games folder, with the
// record in the bots' format ("record.txt") and its settings ("settings.json"), both replaced
// whole (temporary file, rename) after every change, before the change is answered; a thread of
// the store's own then flushes them to the disk, so that no request waits for the disk. The bots
// run off the request threads, one process per answer, each game's bot in the game's "bot"
// folder.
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
    // Remakes the view from the game (caller holds lock).
    void publish();

private:
    mutable std::mutex view_lock_;
    std::shared_ptr<const game_view_text> view_;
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

// A number from the kernel's random source (not any bot's stream).
unsigned random_number();

// Whether text has the form of a game identifier, as every saved game's is.
using play::valid_game_id;

// The most a game's file may hold when it is read back: many times the longest game.
constexpr size_t GAME_FILE_MOST = size_t{4} << 20;

// Writes text over the file at path (made when missing) and cuts off what is left of a longer
// text. Not atomic: for files only this server reads, or that nothing reads meanwhile. The file
// is never reached through a link: a link (or anything but a regular file) in its place is
// reported on standard error and taken away, itself and not what it leads to, and a file of our
// own made there.
bool overwrite_file(const std::filesystem::path &path, const std::string &text);
// The same for the file `name` in the folder open as `folder`.
bool overwrite_file_at(int folder, const std::string &name, const std::string &text);

// Writes text to path through a scratch file beside it (path + ".part") that then changes places
// with path in one step: a reader (or a server started again after being killed) finds the old
// text or the new one, whole. The scratch file keeps the old version for the next change, so no
// file is made or freed. False when any part fails (path is then left as it was). The text
// reaches the disk when the system writes it back, or at flush_to_disk. Where names cannot be
// exchanged (and for the first version) the scratch file is renamed over path; with `replaced`,
// the version replaced is then left open there (else -1), so that its space is freed where it
// is closed.
bool replace_file(const std::filesystem::path &path, const std::string &text,
                  int *replaced = nullptr);
// The same for the file `name` in the folder open as `folder`; *exchanged tells whether the old
// version is now the scratch file (so that exchanging again puts it back).
bool replace_file_at(int folder, const std::string &name, const std::string &text,
                     int *replaced = nullptr, bool *exchanged = nullptr);

// The text of the regular file `name` in the folder open as `folder`, read without following a
// link, without waiting (a FIFO is refused, not opened for long) and at most GAME_FILE_MOST
// bytes; false with *why saying what is there instead.
bool read_file_at(int folder, const std::string &name, std::string *text, std::string *why);

// Takes `name` away from the folder open as `folder`: a file or a link itself, a folder with
// everything in it, never following a link. False (errno set) when something could not go.
bool remove_tree_at(int folder, const std::string &name);

// Waits until the file or folder at path is on the disk (fsync). False when it cannot.
bool flush_to_disk(const std::filesystem::path &path);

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

    // Stops every bot, waits for their threads, and flushes what is written to the disk.
    void shutdown();

    // How a bot is asked (match::ask_bot unless a test puts another), and how long a game
    // waits before its bot is asked again after a fault of our own side; set before load.
    using bot_asker = std::function<match::bot_reply(const match::bot_request &)>;
    void set_bot_asker(bot_asker ask, std::chrono::milliseconds first_retry) {
        ask_ = std::move(ask);
        first_retry_ = first_retry;
    }

private:
    bool save(game_slot &slot);
    // Asks the game's bot runner for an answer, starting it if the game has none (caller holds
    // slot->lock).
    void start_bot(const std::shared_ptr<game_slot> &slot);
    void runner(std::shared_ptr<game_slot> slot);
    // One answer of the bot (lock held by g, let go while the bot runs).
    void ask_bot(const std::shared_ptr<game_slot> &slot, std::unique_lock<std::mutex> &g);
    // The game in the folder `name`, or null with *why; a game read that cannot go on has its
    // reason in `stopped`.
    std::shared_ptr<game_slot> read_game(const std::string &name, std::string *why);
    // The game's folder, opened without following a link (-1 when it cannot be).
    int open_game_folder(const std::string &id) const;
    // Why the game's bot cannot be asked in its folder ("" when it can): its bot folder is
    // made when missing, and refused when a link or anything but a folder is in its place.
    std::string bot_folder_fault(const std::string &id) const;
    // The game's bot is to be asked again after a while, for `why` (caller holds slot->lock).
    void retry_later(game_slot &slot, const std::string &why);
    // The bot a game's settings name (its "bot" field and its name as shown), looked up in the
    // list; one not offered (with *stopped saying so) has no command.
    play::offered_bot bot_of(const nlohmann::json &bot, const std::string &name,
                             std::string *stopped) const;
    // Hands files or folders renamed or made to the flushing thread, with a replaced version
    // for it to close (or -1).
    void to_flush(std::initializer_list<std::filesystem::path> paths, int replaced = -1);
    void flush_thread();

    std::filesystem::path dir_;
    int dir_fd_ = -1;                                // the games folder, opened once by load
    std::map<std::string, std::string> unreadable_;  // under lock_
    std::vector<play::offered_bot> bots_;
    bot_asker ask_ = match::ask_bot;
    std::chrono::milliseconds first_retry_{1000};
    int max_games_;
    double margin_s_;
    int keep_games_;
    std::atomic<bool> prune_due_{false};
    mutable std::shared_mutex lock_;
    std::map<std::string, std::shared_ptr<game_slot>> games_;
    // The bot runners, one a running game: a request only wakes its game's runner, under the
    // game's own lock, and waits for no other thread.
    std::mutex runners_lock_;
    std::condition_variable runners_done_;
    int runners_ = 0;
    std::atomic<bool> stopping_{false};
    // What is renamed into place but maybe not yet on the disk, handed over without a lock (a
    // list that requests push onto and the flushing thread takes whole), and that thread.
    struct flush_item {
        std::vector<std::filesystem::path> paths;
        int replaced;
        flush_item *next;
    };
    std::atomic<flush_item *> unflushed_{nullptr};
    std::mutex flush_lock_;
    std::condition_variable flush_wake_;
    bool flush_stop_ = false;
    std::thread flusher_;
};

}  // namespace server
