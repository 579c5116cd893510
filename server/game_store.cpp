#include "server/game_store.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "match/bot_protocol.h"
#include "notation/reader.h"
#include "server/game_view.h"

namespace server {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char *RECORD_FILE = "record.txt";
constexpr const char *SETTINGS_FILE = "settings.json";
constexpr const char *BOT_FOLDER = "bot";
// Bots run this many levels of niceness below the server: a person's request is answered first,
// even when every core is busy with thinking bots.
constexpr int BOT_NICENESS = 10;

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

bool read_text(const fs::path &p, std::string *text) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

json settings_of(const game_slot &slot) {
    const play_game &g = slot.game;
    json s;
    s["id"] = g.id();
    // The bot by its name in the bot list, never its command: a game folder names no program to
    // run. Its name as shown is kept for when the list no longer has it.
    s["bot"] = g.bot().id;
    s["bot_name"] = g.bot().name;
    s["human"] = g.human() == 0 ? "white" : "black";
    s["seed"] = g.seed();
    s["created"] = slot.created;
    if (slot.ended > 0) s["ended"] = slot.ended;
    // The units of the person's turn in the making, with the label of that turn: units
    // saved for a turn that the record has since finished are not played again.
    s["due"] = g.phase() == game_phase::over ? "" : g.due_label();
    s["units"] = g.unit_steps();
    if (g.phase() == game_phase::over)
        s["end"] = {{"winner", g.end().winner},
                    {"reason", match::end_reason_name(g.end().reason)},
                    {"detail", g.end().detail}};
    return s;
}

}  // namespace

unsigned random_number() {
    unsigned char b[4];
    random_bytes(b, sizeof b);
    return unsigned{b[0]} << 24 | unsigned{b[1]} << 16 | unsigned{b[2]} << 8 | b[3];
}

bool valid_game_id(const std::string &text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool overwrite_file(const fs::path &path, const std::string &text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t w =
            ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (w < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(w);
    }
    // Cut only what is left of a longer text: truncating to nothing and writing again would make
    // the file system write the file out at once when it is closed, in the request.
    struct stat st {};
    if (ok && ::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(text.size()))
        ok = ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool replace_file(const fs::path &path, const std::string &text, int *replaced) {
    if (replaced) *replaced = -1;
    fs::path tmp = path;
    tmp += ".part";
    // The scratch copy beside the file holds an older version, left by the last exchange, or is
    // made now.
    if (!overwrite_file(tmp, text)) {
        ::unlink(tmp.c_str());
        return false;
    }
    // The two names change places in one step: no file is made or freed, and the file system
    // is not made to write the new text out before the exchange, as a rename over the file does.
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    // The first version of the file, or a file system that cannot exchange names.
    const int old = replaced ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    const bool ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    if (ok && replaced)
        *replaced = old;
    else if (old >= 0)
        ::close(old);
    return ok;
}

bool flush_to_disk(const fs::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

view_extras extras_of(game_slot &slot) {
    view_extras x;
    x.version = slot.version;
    x.created = slot.created;
    x.thinking = slot.thinking;
    x.stopped = slot.stopped;
    x.replay_href = "/games/" + slot.game.id() + "/replay";
    x.history = &slot.history;
    return x;
}

json summary_json(game_slot &slot) { return summary_json(slot.game, extras_of(slot)); }

std::string game_view_json(game_slot &slot) { return game_view_json(slot.game, extras_of(slot)); }

std::string served_view(const game_view_text &view, std::chrono::steady_clock::time_point now) {
    if (!view.thinking) return view.json;
    return with_thinking_seconds(view.json,
                                 std::chrono::duration<double>(now - view.thinking_since).count());
}

void game_slot::publish() {
    auto v = std::make_shared<game_view_text>();
    v->json = game_view_json(*this);
    v->thinking = thinking;
    v->thinking_since = thinking_since;
    std::lock_guard<std::mutex> g(view_lock_);
    view_ = std::move(v);
}

game_store::game_store(fs::path dir, std::vector<offered_bot> bots, int max_games, double margin_s,
                       int keep_games)
    : dir_(fs::absolute(dir)),
      bots_(std::move(bots)),
      max_games_(max_games),
      margin_s_(margin_s),
      keep_games_(keep_games) {
    flusher_ = std::thread([this] { flush_thread(); });
}

game_store::~game_store() { shutdown(); }

const offered_bot *game_store::find_bot(const std::string &id) const {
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
    if (!slot) return false;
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
    {
        std::lock_guard<std::shared_mutex> s(lock_);
        games_.erase(id);
    }
    std::error_code ec;
    fs::remove_all(dir_ / id, ec);
    if (ec) fprintf(stderr, "playserver: cannot remove %s: %s\n", id.c_str(), ec.message().c_str());
    to_flush({dir_});
    return true;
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

game_store::create_status game_store::create(const offered_bot &bot, int human,
                                             std::shared_ptr<game_slot> *out) {
    std::string id = new_game_id();
    auto slot = std::make_shared<game_slot>(play_game(id, bot, human, new_seed()));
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
    std::error_code ec;
    fs::create_directories(dir_ / id / BOT_FOLDER, ec);
    if (ec || !save(*slot)) {
        std::lock_guard<std::shared_mutex> s(lock_);
        games_.erase(id);
        return create_status::failed;
    }
    to_flush({dir_});  // the new game's folder in the games folder
    if (slot->game.bot_to_act()) start_bot(slot);
    slot->publish();
    *out = slot;
    return create_status::created;
}

bool game_store::save(game_slot &slot) {
    const fs::path folder = dir_ / slot.game.id();
    // The record first: settings that name a turn the record has finished are ignored on
    // reading, so a stop between the two writes loses nothing that was accepted.
    const auto &record = slot.game.record();
    if (slot.record_saved != record.size() || slot.version == 1 ||
        slot.game.phase() == game_phase::over) {
        int replaced = -1;
        if (!replace_file(folder / RECORD_FILE, slot.game.record_text(), &replaced)) return false;
        slot.record_saved = record.size();
        to_flush({}, replaced);
    }
    int replaced = -1;
    if (!replace_file(folder / SETTINGS_FILE, settings_of(slot).dump(1) + "\n", &replaced))
        return false;
    // Both files and the folder that holds their names: a record unchanged since its last flush
    // costs the flushing thread nothing.
    to_flush({folder / RECORD_FILE, folder / SETTINGS_FILE, folder}, replaced);
    return true;
}

void game_store::to_flush(std::initializer_list<fs::path> paths, int replaced) {
    auto *item = new flush_item{paths, replaced, unflushed_.load(std::memory_order_relaxed)};
    while (!unflushed_.compare_exchange_weak(item->next, item, std::memory_order_release,
                                             std::memory_order_relaxed)) {
    }
}

offered_bot game_store::bot_of(const json &settings, std::string *stopped) const {
    const json &b = settings.at("bot");
    if (b.is_string()) {
        const std::string id = b.get<std::string>();
        if (const offered_bot *listed = find_bot(id)) return *listed;
        *stopped = "the bot \"" + id + "\" is no longer offered by this server";
        return {id, settings.value("bot_name", id), {}, 0};
    }
    // Written by an earlier server, with the bot's command: the listed bot of the same command
    // and time (of the same name first), or none; the command itself is never run.
    const std::string id = b.at("id").get<std::string>();
    const auto command = b.at("command").get<std::vector<std::string>>();
    const int seconds = b.at("seconds").get<int>();
    const offered_bot *same = nullptr;
    for (const auto &listed : bots_)
        if (listed.command == command && listed.seconds == seconds && (!same || listed.id == id))
            same = &listed;
    if (same) return *same;
    *stopped = "the bot \"" + id + "\" is no longer offered by this server as this game had it";
    return {id, b.value("name", id), {}, seconds};
}

void game_store::flush_thread() {
    bool stopping = false;
    while (true) {
        {
            // Looks every few milliseconds: a request hands its files over without waking this
            // thread, so that it never waits for it.
            std::unique_lock<std::mutex> g(flush_lock_);
            flush_wake_.wait_for(g, std::chrono::milliseconds(20), [this] { return flush_stop_; });
            stopping = flush_stop_;
        }
        // Games that a bot's answer ended are let go here, where no game's lock is held.
        if (!stopping) prune_if_due();
        flush_item *list = unflushed_.exchange(nullptr, std::memory_order_acquire);
        if (!list && stopping) return;  // everything flushed
        // Everything that came in meanwhile is flushed in one round: a file changed many times
        // is flushed once.
        std::set<fs::path> round;
        while (list) {
            round.insert(list->paths.begin(), list->paths.end());
            // The versions replaced were kept open for this: freeing their space (and the
            // disk's discarding it) is done here, not in the request that replaced them.
            if (list->replaced >= 0) ::close(list->replaced);
            delete std::exchange(list, list->next);
        }
        for (const auto &path : round)
            if (!flush_to_disk(path) && fs::exists(path))
                fprintf(stderr, "playserver: cannot flush %s to the disk\n", path.c_str());
    }
}

bool game_store::changed(const std::shared_ptr<game_slot> &slot) {
    ++slot->version;
    if (slot->game.phase() == game_phase::over && slot->ended == 0) slot->ended = epoch_seconds();
    const bool ok = save(*slot);
    if (slot->game.phase() == game_phase::over) {
        if (!slot->over) prune_due_ = true;
        slot->stop = slot->over = true;
        slot->bot_wake.notify_one();  // its runner ends
    }
    if (slot->game.bot_to_act()) start_bot(slot);
    slot->publish();
    return ok;
}

void game_store::start_bot(const std::shared_ptr<game_slot> &slot) {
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

void game_store::runner(std::shared_ptr<game_slot> slot) {
    {
        std::unique_lock<std::mutex> g(slot->lock);
        while (true) {
            // A game left waiting for its person lets its runner go after a while; the next
            // answer asked starts another.
            if (!slot->bot_wake.wait_for(g, std::chrono::seconds(60),
                                         [&] { return slot->bot_asked || slot->stop; }))
                break;
            if (slot->stop) break;
            slot->bot_asked = false;
            ask_bot(slot, g);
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

void game_store::ask_bot(const std::shared_ptr<game_slot> &slot, std::unique_lock<std::mutex> &g) {
    const play_game &game = slot->game;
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

    g.unlock();
    const match::bot_reply reply = ask_(q);
    g.lock();
    if (reply.kind == match::bot_reply::stopped || slot->stop) return;  // the runner ends
    slot->thinking = false;
    slot->game.bot_answer(reply);
    if (!changed(slot))
        fprintf(stderr, "playserver: cannot write game %s\n", slot->game.id().c_str());
}

std::shared_ptr<game_slot> game_store::read_game(const fs::path &folder, std::string *why) {
    std::string settings_text, record_text;
    if (!read_text(folder / SETTINGS_FILE, &settings_text)) return *why = "no settings", nullptr;
    if (!read_text(folder / RECORD_FILE, &record_text)) return *why = "no record", nullptr;
    const json s = json::parse(settings_text, nullptr, false);
    if (s.is_discarded() || !s.is_object()) return *why = "unreadable settings", nullptr;
    try {
        std::string stopped;
        const offered_bot bot = bot_of(s, &stopped);
        const int human = s.at("human").get<std::string>() == "white" ? 0 : 1;
        const std::string id = s.at("id").get<std::string>();
        if (id != folder.filename().string()) return *why = "settings of another game", nullptr;
        auto slot =
            std::make_shared<game_slot>(play_game(id, bot, human, s.at("seed").get<unsigned>()));
        slot->created = s.value("created", 0.0);
        play_game &g = slot->game;
        std::istringstream lines(record_text);
        std::string line;
        while (std::getline(lines, line)) {
            if (split_words(line).size() < 2) continue;  // the request label
            if (!g.replay_line(line)) return *why = "record refused at \"" + line + "\"", nullptr;
        }
        slot->record_saved = g.record().size();
        if (s.contains("end") && g.phase() != game_phase::over) {
            const json &e = s.at("end");
            g.set_end({match::end_reason_from_name(e.at("reason").get<std::string>()),
                       e.at("winner").get<int>(), e.at("detail").get<std::string>()});
        }
        // A game ended before the time of its end was kept: as if it ended when it began.
        if (g.phase() == game_phase::over) slot->ended = s.value("ended", slot->created);
        // A finished game needs no bot: only one that could go on is stopped.
        if (g.phase() != game_phase::over) slot->stopped = stopped;
        if (g.phase() != game_phase::over && s.value("due", "") == g.due_label())
            for (const auto &u : s.value("units", std::vector<std::string>{}))
                if (!g.play_unit(u).done) break;
        return slot;
    } catch (const json::exception &e) {
        *why = std::string("settings: ") + e.what();
        return nullptr;
    }
}

int game_store::load() {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    int n = 0;
    for (const auto &entry : fs::directory_iterator(dir_, ec)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_directory() || !valid_game_id(name)) continue;
        std::string why;
        auto slot = read_game(entry.path(), &why);
        if (!slot) {
            fprintf(stderr, "playserver: skipping %s: %s\n", entry.path().c_str(), why.c_str());
            continue;
        }
        slot->over = slot->game.phase() == game_phase::over;
        slot->publish();  // a game that can be found has a view
        {
            std::lock_guard<std::shared_mutex> g(lock_);
            games_[name] = slot;
        }
        std::lock_guard<std::mutex> g(slot->lock);
        if (slot->game.bot_to_act()) start_bot(slot);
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
    stopping_ = true;
    for (const auto &slot : all()) {
        std::lock_guard<std::mutex> g(slot->lock);
        slot->stop = true;
        slot->bot_wake.notify_one();
    }
    {
        std::unique_lock<std::mutex> g(runners_lock_);
        runners_done_.wait(g, [this] { return runners_ == 0; });
    }
    {
        std::lock_guard<std::mutex> g(flush_lock_);
        flush_stop_ = true;
    }
    flush_wake_.notify_one();
    if (flusher_.joinable()) flusher_.join();
}

}  // namespace server
