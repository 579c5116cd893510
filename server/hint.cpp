#include "server/hint.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/bitboard.h"
#include "core/make_move.h"
#include "match/bot_protocol.h"
#include "notation/reader.h"
#include "server/bot_list.h"

namespace server {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Hints run as far below the server's priority as the games' bots do: a person's request is
// answered first.
constexpr int HINT_NICENESS = 10;

std::string read_text(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A scratch folder of its own below the system's temporary folder, removed with it.
class scratch_folder {
public:
    scratch_folder() {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "playserver-hint-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~scratch_folder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    scratch_folder(const scratch_folder &) = delete;
    scratch_folder &operator=(const scratch_folder &) = delete;
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

// The steps of a move's text (step words, each followed by its capture words) played from p, as
// the page draws them: {"f", "t", "p", "x": [[square, letter], ...]} each. Empty when the text
// holds no steps that can be read.
json drawn_steps(position p, const std::string &move_text) {
    std::vector<std::string> steps_only;
    for (const std::string &w : split_words(move_text)) {
        move_word mw;
        if (read_move_word(w.c_str(), &mw) == word_fault::none && mw.dir != 'x')
            steps_only.push_back(w);
    }
    move_t m;
    json out = json::array();
    if (steps_only.empty() || !read_step_words(join_words(steps_only), &m)) return out;
    for (int i = 0; i < m.steps; ++i) {
        const step_t s = m.list[i];
        json captures = json::array();
        apply_step(&p, s, [&](int c, int typ, int sq) {
            captures.push_back(json::array({sq, std::string(1, PIECE_LETTERS[c * 8 + typ])}));
        });
        out.push_back({{"f", s.fsq},
                       {"t", s.tsq},
                       {"p", std::string(1, PIECE_LETTERS[s.col * 8 + s.typ])},
                       {"x", std::move(captures)}});
    }
    return out;
}

hint_answer refused(int status, const std::string &why) { return {status, json{{"error", why}}}; }

}  // namespace

bool last_search_row(const std::string &log_text, search_row *row) {
    bool found = false;
    std::istringstream lines(log_text);
    std::string line;
    while (std::getline(lines, line)) {
        // "%5d  %8.1f  %8.1f  %6d  %s": depth, elapsed, speed, score, line.
        int depth = 0, score = 0, used = 0;
        double elapsed = 0, knps = 0;
        if (sscanf(line.c_str(), "%d %lf %lf %d%n", &depth, &elapsed, &knps, &score, &used) != 4)
            continue;
        std::string rest = line.substr(static_cast<size_t>(used));
        if (!rest.empty() && rest.compare(0, 2, "  ") != 0) continue;
        rest.erase(0, std::min<size_t>(2, rest.size()));
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r')) rest.pop_back();
        *row = {depth, elapsed, score, rest};
        found = true;
    }
    return found;
}

std::string seeker_beside(const fs::path &programs_dir) {
    for (const offered_bot &b : builtin_bots(programs_dir))
        if (!b.command.empty() && fs::path(b.command[0]).filename() == "seeker")
            return b.command[0];
    return (programs_dir / "seeker").string();
}

hint_service::hint_service(hint_settings s) : settings_(std::move(s)) {}

void hint_service::stop() { stop_ = true; }

hint_answer hint_service::ask(game_slot &slot) {
    // What the hint needs of the game, read at once: seeker works on a copy.
    std::string id, record, due;
    std::uint64_t version = 0;
    int steps_used = 0;
    unsigned seed = 1;
    position start{};
    {
        std::lock_guard<std::mutex> g(slot.lock);
        const play_game &game = slot.game;
        if (game.phase() == game_phase::over) return refused(409, "the game is over");
        if (game.side_to_act() != game.human()) return refused(409, "it is not your turn");
        if (game.phase() == game_phase::setup)
            return refused(409, "a hint is given for a turn, once the setups are over");
        id = game.id();
        record = game.record_text();
        due = game.due_label();
        version = slot.version;
        steps_used = game.steps_used();
        seed = game.seed();
        start = game.start_of_turn();
    }

    // One hint a game, and a few over all games: each one keeps a core busy.
    {
        std::lock_guard<std::mutex> g(lock_);
        if (stop_) return refused(503, "the server is stopping");
        if (running_.count(id))
            return refused(429, "a hint for this game is being worked out: wait for it");
        if (static_cast<int>(running_.size()) >= settings_.most_at_once)
            return refused(503, std::to_string(running_.size()) +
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

    scratch_folder dir;
    if (dir.path().empty()) return refused(500, "no scratch folder for seeker");
    match::bot_request q;
    q.command = settings_.seeker;
    q.command.insert(q.command.end(), {"-r", "{seed}"});
    q.seed = seed;
    std::error_code ec;
    q.base = fs::current_path(ec);
    q.dir = dir.path();
    q.record = record;
    q.tcmove = settings_.seconds;
    q.margin = settings_.margin;
    q.placeholder = "playserver";
    q.niceness = HINT_NICENESS;
    q.stop = &stop_;
    const match::bot_reply reply = match::ask_bot(q);
    if (reply.kind == match::bot_reply::stopped) return refused(503, "the server is stopping");
    if (const auto fault = match::reply_fault(reply, start.ply & 1, due))
        return refused(500, "seeker gave no hint: " + fault->detail);
    if (match::blank_answer(reply.line)) return refused(500, "seeker gave no hint: an empty line");

    const std::string move = join_words(split_words(reply.line));
    search_row row;
    const bool searched = last_search_row(read_text(dir.path() / "occ.log"), &row);
    json body = {{"due", due},
                 {"version", version},
                 {"move", move},
                 {"line", searched ? json(row.line) : json()},
                 {"score", searched ? json(row.score) : json()},
                 {"depth", searched ? json(row.depth) : json()},
                 {"from_turn_start", steps_used > 0},
                 {"steps", drawn_steps(start, move)}};
    std::string text = "seeker would play " + move;
    if (searched)
        text += " (score " + std::to_string(row.score) + " for you, searched " +
                std::to_string(row.depth) + " steps deep)";
    body["text"] = text;
    body["note"] = steps_used > 0 ? "From the start of the turn: the steps you have played this "
                                    "turn are not in it."
                                  : "";
    return {200, std::move(body)};
}

}  // namespace server
