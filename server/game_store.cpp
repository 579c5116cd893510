#include "server/game_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "match/bot_protocol.h"
#include "notation/reader.h"
#include "play/game_view.h"
#include "play/saved_game.h"

namespace server {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char *RECORD_FILE = "record.txt";
constexpr const char *SETTINGS_FILE = "settings.json";
// Scratch work inside the games folder: a name no game identifier can have.
constexpr const char *SCRATCH_FOLDER = ".scratch";

// Random bytes from the kernel: game identifiers must not be guessable from one another.
void random_bytes(unsigned char *out, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = getrandom(out + got, n - got, 0);
        if (r > 0) got += static_cast<size_t>(r);
    }
}

std::string new_game_id() {
    unsigned char b[16];
    random_bytes(b, sizeof b);
    static const char HEX[] = "0123456789abcdef";
    std::string id;
    for (unsigned char c : b) {
        id += HEX[c >> 4];
        id += HEX[c & 15];
    }
    return id;
}

unsigned new_seed() {
    return 1 + random_number() % 2000000000u;  // a positive seed every bot accepts
}

double epoch_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

json settings_of(const game_slot &slot) {
    const play::play_game &g = slot.game;
    json s = play::saved_fields(g);
    s["created"] = slot.created;
    if (slot.ended > 0) s["ended"] = slot.ended;
    // A game over keeps an empty label and the units it ended with.
    if (!s.contains("due")) {
        s["due"] = "";
        s["units"] = g.unit_steps();
    }
    return s;
}

}  // namespace

unsigned random_number() {
    unsigned char b[4];
    random_bytes(b, sizeof b);
    return unsigned{b[0]} << 24 | unsigned{b[1]} << 16 | unsigned{b[2]} << 8 | b[3];
}

game_store::game_store(fs::path dir, std::vector<play::offered_bot> bots, int max_games,
                       double margin_s, int keep_games)
    : dir_(fs::absolute(dir)),
      bots_(std::move(bots)),
      max_games_(max_games),
      keep_games_(keep_games),
      bots_run_(dir_, margin_s,
                {[this](const std::shared_ptr<game_slot> &slot, const play::play_game &before) {
                     return changed(slot, before);
                 },
                 [this](const std::string &id) { return bot_folder_fault(id); }}),
      // Games that a bot's answer ended are let go on the flushing thread, where no game's lock
      // is held.
      flusher_([this] { prune_if_due(); }) {}

game_store::~game_store() {
    shutdown();
    if (dir_fd_ >= 0) ::close(dir_fd_);
}

std::map<std::string, std::string> game_store::unreadable() const {
    std::shared_lock<std::shared_mutex> g(lock_);
    return unreadable_;
}

fs::path game_store::scratch_dir() const { return dir_ / SCRATCH_FOLDER; }

int game_store::open_game_folder(const std::string &id) const {
    return dir_fd_ < 0 ? -1 : open_folder_at(dir_fd_, id.c_str());
}

std::string game_store::bot_folder_fault(const std::string &id) const {
    const fd_closer folder{open_game_folder(id)};
    if (folder.fd < 0)
        return "the game's folder " + (dir_ / id).string() + ": " + what_is_there(errno);
    struct stat st {};
    if (::fstatat(folder.fd, BOT_FOLDER, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT && ::mkdirat(folder.fd, BOT_FOLDER, 0755) == 0) return "";
        return "its bot folder " + (dir_ / id / BOT_FOLDER).string() + ": " + strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) return "";
    return "its bot folder " + (dir_ / id / BOT_FOLDER).string() + " is " +
           (S_ISLNK(st.st_mode) ? "a link, not followed" : "not a folder");
}

const play::offered_bot *game_store::find_bot(const std::string &id) const {
    for (const auto &b : bots_)
        if (b.id == id) return &b;
    return nullptr;
}

std::shared_ptr<game_slot> game_store::find(const std::string &id) const {
    if (!valid_game_id(id)) return nullptr;
    std::shared_lock<std::shared_mutex> g(lock_);
    const auto it = games_.find(id);
    return it == games_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<game_slot>> game_store::all() const {
    std::shared_lock<std::shared_mutex> g(lock_);
    std::vector<std::shared_ptr<game_slot>> out;
    for (const auto &[id, slot] : games_) out.push_back(slot);
    return out;
}

int game_store::running() const {
    int n = 0;
    for (const auto &slot : all()) n += slot->over || !slot->stopped.empty() ? 0 : 1;
    return n;
}

bool game_store::remove(const std::string &id) {
    auto slot = find(id);
    if (!slot) {
        // A folder whose game could not be read: taken away as it is, its links and not what
        // they lead to.
        {
            std::lock_guard<std::shared_mutex> s(lock_);
            if (!valid_game_id(id) || !unreadable_.erase(id)) return false;
        }
        if (!remove_tree_at(dir_fd_, id))
            fprintf(stderr, "playserver: cannot remove %s: %s\n", id.c_str(), strerror(errno));
        flusher_.hand({dir_});
        return true;
    }
    {
        std::unique_lock<std::mutex> g(slot->lock);
        if (slot->deleted) return false;
        slot->deleted = true;
        slot->stop = true;
        slot->bot_wake.notify_one();
        // Its bot stops within moments; no bot may still write in the folder taken away.
        while (slot->has_runner) {
            g.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            g.lock();
        }
    }
    slot->gone();
    {
        std::lock_guard<std::shared_mutex> s(lock_);
        games_.erase(id);
    }
    if (!remove_tree_at(dir_fd_, id))
        fprintf(stderr, "playserver: cannot remove %s: %s\n", id.c_str(), strerror(errno));
    flusher_.hand({dir_});
    if (on_remove_) on_remove_(id);
    return true;
}

bool game_store::write_game_file(const std::string &id, const std::string &name,
                                 const std::string &text) {
    const fd_closer at{open_game_folder(id)};
    if (at.fd < 0) return false;
    int replaced = -1;
    if (!replace_file_at(at.fd, name, text, &replaced)) return false;
    flusher_.hand({dir_ / id / name, dir_ / id}, replaced);
    return true;
}

bool game_store::read_game_file(const std::string &id, const std::string &name, std::string *text,
                                std::string *why) const {
    const fd_closer at{open_game_folder(id)};
    if (at.fd < 0) return *why = "the game's folder: " + what_is_there(errno), false;
    return read_file_at(at.fd, name, text, why);
}

int game_store::prune_if_due() {
    if (keep_games_ <= 0 || !prune_due_.exchange(false)) return 0;
    std::vector<std::pair<double, std::string>> finished;
    {
        std::shared_lock<std::shared_mutex> g(lock_);
        for (const auto &[id, slot] : games_)
            if (slot->over) finished.emplace_back(slot->ended, id);
    }
    if (finished.size() <= static_cast<size_t>(keep_games_)) return 0;
    std::sort(finished.begin(), finished.end());
    finished.resize(finished.size() - static_cast<size_t>(keep_games_));
    int removed = 0;
    for (const auto &[ended, id] : finished) removed += remove(id) ? 1 : 0;
    return removed;
}

game_store::create_status game_store::create(const play::offered_bot &bot, int human,
                                             std::shared_ptr<game_slot> *out) {
    std::string id = new_game_id();
    auto slot = std::make_shared<game_slot>(play::play_game(id, bot, human, new_seed()));
    slot->created = epoch_seconds();
    std::lock_guard<std::mutex> g(slot->lock);
    slot->publish();  // a game that can be found has a view
    {
        // Counted and taken in one step, so that two requests cannot both take the last place;
        // the disk is written after, without holding up the other games.
        std::lock_guard<std::shared_mutex> s(lock_);
        int running = 0;
        for (const auto &[other_id, other] : games_)
            running += other->over || !other->stopped.empty() ? 0 : 1;
        if (running >= max_games_) return create_status::full;
        if (games_.count(id)) return create_status::failed;  // 128 random bits: never
        games_[id] = slot;
    }
    // Made whole or not at all: what a failed creation made is taken away.
    bool made = false;
    if (dir_fd_ >= 0 && ::mkdirat(dir_fd_, id.c_str(), 0755) == 0) {
        made = true;
        const fd_closer folder{open_game_folder(id)};
        made = folder.fd >= 0 && ::mkdirat(folder.fd, BOT_FOLDER, 0755) == 0 && save(*slot);
        if (!made) {
            fprintf(stderr, "playserver: cannot make game %s: %s\n", id.c_str(), strerror(errno));
            remove_tree_at(dir_fd_, id);
        }
    }
    if (!made) {
        std::lock_guard<std::shared_mutex> s(lock_);
        games_.erase(id);
        return create_status::failed;
    }
    flusher_.hand({dir_});  // the new game's folder in the games folder
    if (slot->game.bot_to_act()) bots_run_.start_bot(slot);
    slot->publish();
    *out = slot;
    return create_status::created;
}

bool game_store::save(game_slot &slot) {
    const fs::path folder = dir_ / slot.game.id();
    const fd_closer at{open_game_folder(slot.game.id())};
    if (at.fd < 0) return false;
    // The record first: settings that name a turn the record has finished are ignored on
    // reading, so a stop between the two writes loses nothing that was accepted.
    const auto &record = slot.game.record();
    bool record_written = false, record_exchanged = false;
    if (slot.record_saved != record.size() || slot.version == 1 ||
        slot.game.phase() == play::game_phase::over) {
        int replaced = -1;
        if (!replace_file_at(at.fd, RECORD_FILE, slot.game.record_text(), &replaced,
                             &record_exchanged))
            return false;
        record_written = true;
        flusher_.hand({}, replaced);
    }
    int replaced = -1;
    if (!replace_file_at(at.fd, SETTINGS_FILE, settings_of(slot).dump(1) + "\n", &replaced)) {
        // Not saved, so the record on disk is put back as it was (its old version is the
        // scratch file now): memory and disk stay one game.
        const int err = errno;
        if (record_exchanged) {
            const std::string tmp = std::string(RECORD_FILE) + ".part";
            ::renameat2(at.fd, tmp.c_str(), at.fd, RECORD_FILE, RENAME_EXCHANGE);
        }
        errno = err;
        return false;
    }
    if (record_written) slot.record_saved = record.size();
    // Both files and the folder that holds their names: a record unchanged since its last flush
    // costs the flushing thread nothing.
    flusher_.hand({folder / RECORD_FILE, folder / SETTINGS_FILE, folder}, replaced);
    return true;
}

play::offered_bot game_store::bot_of(const json &b, const std::string &name,
                                     std::string *stopped) const {
    if (b.is_string()) {
        const std::string id = b.get<std::string>();
        if (const play::offered_bot *listed = find_bot(id)) return *listed;
        *stopped = "the bot \"" + id + "\" is no longer offered by this server";
        return {id, name, {}, 0};
    }
    // Written by an earlier server, with the bot's command: the listed bot of the same command
    // and time (of the same name first), or none; the command itself is never run.
    const std::string id = b.at("id").get<std::string>();
    const auto command = b.at("command").get<std::vector<std::string>>();
    const int seconds = b.at("seconds").get<int>();
    const play::offered_bot *same = nullptr;
    for (const auto &listed : bots_)
        if (listed.command == command && listed.seconds == seconds && (!same || listed.id == id))
            same = &listed;
    if (same) return *same;
    *stopped = "the bot \"" + id + "\" is no longer offered by this server as this game had it";
    return {id, name, {}, seconds};
}

bool game_store::changed(const std::shared_ptr<game_slot> &slot, const play::play_game &before) {
    const double ended = slot->ended;
    if (slot->game.phase() == play::game_phase::over && slot->ended == 0)
        slot->ended = epoch_seconds();
    if (!save(*slot)) {
        // What cannot be saved did not happen: the game is as it was, and as it is on disk.
        slot->game = before;
        slot->ended = ended;
        return false;
    }
    slot->dropped.clear();
    ++slot->version;
    if (slot->game.phase() == play::game_phase::over) {
        if (!slot->over) prune_due_ = true;
        slot->stop = slot->over = true;
        slot->bot_wake.notify_one();  // its runner ends
    }
    if (slot->game.bot_to_act()) bots_run_.start_bot(slot);
    slot->publish();
    return true;
}

namespace {

// Why a settings file cannot be taken as it is: the shared fields as a saved game has them, and
// the times ("" when all are).
std::string settings_fault(const json &s) {
    if (const std::string fault = play::saved_fault(s); !fault.empty()) return fault;
    for (const char *time : {"created", "ended"})
        if (const auto t = s.find(time); t != s.end() && (!t->is_number() || *t < 0))
            return std::string("\"") + time + "\" is not a time";
    return "";
}

}  // namespace

std::shared_ptr<game_slot> game_store::read_game(const std::string &name, std::string *why) {
    const fd_closer folder{open_game_folder(name)};
    if (folder.fd < 0) return *why = "the game's folder: " + what_is_there(errno), nullptr;
    std::string settings_text, record_text;
    if (!read_file_at(folder.fd, SETTINGS_FILE, &settings_text, why)) return nullptr;
    if (!read_file_at(folder.fd, RECORD_FILE, &record_text, why)) return nullptr;
    const json s = json::parse(settings_text, nullptr, false);
    if (s.is_discarded()) return *why = "settings.json: not valid JSON", nullptr;
    if (const std::string fault = settings_fault(s); !fault.empty())
        return *why = "settings.json: " + fault, nullptr;
    // Only a game that ended before any setup has nothing in its record: the label of what is
    // due at least is there while it runs.
    if (record_text.empty() && !s.contains("end")) return *why = "record.txt: empty", nullptr;
    const std::string id = s.at("id").get<std::string>();
    if (id != name) return *why = "settings of another game", nullptr;
    std::vector<std::string> record;
    std::istringstream lines(record_text);
    for (std::string line; std::getline(lines, line);)
        if (split_words(line).size() >= 2) record.push_back(line);  // not the request label
    play::saved_read read = play::read_saved(
        s, record, [&](const json &bot, const std::string &bot_name, std::string *stopped) {
            return bot_of(bot, bot_name, stopped);
        });
    if (!read.why.empty())
        return *why =
                   (read.fault_in == play::saved_read::fields ? "settings.json: " : "") + read.why,
               nullptr;
    auto slot = std::make_shared<game_slot>(std::move(*read.game));
    play::play_game &g = slot->game;
    slot->created = s.value("created", 0.0);
    slot->record_saved = g.record().size();
    // A game ended before the time of its end was kept: as if it ended when it began.
    if (g.phase() == play::game_phase::over) slot->ended = s.value("ended", slot->created);
    slot->stopped = read.stopped;
    if (g.phase() != play::game_phase::over)
        if (const std::string fault = bot_folder_fault(id); slot->stopped.empty() && !fault.empty())
            slot->stopped = "the bot cannot be asked: " + fault;
    if (!read.dropped.empty()) {
        fprintf(stderr,
                "playserver: game %s: the unit \"%s\" saved for the turn in the making no longer "
                "plays: dropped with those after it\n",
                id.c_str(), read.dropped.c_str());
        slot->dropped = play::dropped_text(read.dropped);
    }
    return slot;
}

int game_store::load(std::string *error) {
    const auto fail = [&](const std::string &why) {
        if (error) *error = why;
        return -1;
    };
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (dir_fd_ < 0)
        dir_fd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd_ < 0)
        return fail("cannot open the games folder " + dir_.string() + ": " + what_is_there(errno));
    // What scratch work a server killed meanwhile left is cleared; making the folder again
    // tells whether the games folder can be written at all.
    remove_tree_at(dir_fd_, SCRATCH_FOLDER);
    if (::mkdirat(dir_fd_, SCRATCH_FOLDER, 0700) != 0)
        return fail("the games folder " + dir_.string() + " cannot be written: " + strerror(errno));
    const int list_fd = ::dup(dir_fd_);
    DIR *d = list_fd < 0 ? nullptr : ::fdopendir(list_fd);
    if (!d) return fail("cannot list the games folder " + dir_.string() + ": " + strerror(errno));
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(d))
        if (valid_game_id(e->d_name)) names.push_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    int n = 0;
    for (const auto &name : names) {
        std::string why;
        auto slot = read_game(name, &why);
        if (!slot) {
            fprintf(stderr, "playserver: cannot read game %s: %s (left as it is on disk)\n",
                    (dir_ / name).c_str(), why.c_str());
            std::lock_guard<std::shared_mutex> g(lock_);
            unreadable_[name] = why;
            continue;
        }
        if (!slot->stopped.empty())
            fprintf(stderr, "playserver: game %s is read but cannot go on: %s\n", name.c_str(),
                    slot->stopped.c_str());
        slot->over = slot->game.phase() == play::game_phase::over;
        slot->publish();  // a game that can be found has a view
        {
            std::lock_guard<std::shared_mutex> g(lock_);
            games_[name] = slot;
        }
        std::lock_guard<std::mutex> g(slot->lock);
        if (slot->game.bot_to_act()) bots_run_.start_bot(slot);
        slot->publish();
        ++n;
    }
    prune_due_ = true;  // a smaller --keep-games than before takes effect at once
    if (const int removed = prune_if_due())
        fprintf(stderr, "playserver: removed %d finished game%s, those that ended first: %d kept\n",
                removed, removed == 1 ? "" : "s", keep_games_);
    return n;
}

void game_store::shutdown() {
    bots_run_.begin_stop();
    for (const auto &slot : all()) {
        std::lock_guard<std::mutex> g(slot->lock);
        slot->stop = true;
        slot->bot_wake.notify_one();
    }
    bots_run_.wait_all();
    flusher_.stop();
}

}  // namespace server
