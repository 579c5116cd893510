#include "arena/tournament.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "arena/bot_process.h"
#include "arena/game.h"
#include "arena/referee.h"
#include "arena/stats.h"
#include "core/clock.h"
#include "viewer/game_page.h"

namespace arena {

namespace fs = std::filesystem;

const char USAGE[] =
    "usage: arena [options] BOT_A BOT_B\n"
    "\n"
    "Plays games between two bots, each given as one command line (for example\n"
    "\"build/seeker -d 4 -r {seed}\"); {seed} is replaced by a number per game pair.\n"
    "Games come in pairs with the same seed and the colours swapped; A is white in\n"
    "odd-numbered games.\n"
    "\n"
    "options:\n"
    "  --games N         games to play (default 2; with --sprt the most to play,\n"
    "                    default 1000)\n"
    "  --jobs J          games played at once (default: the number of cores)\n"
    "  --tcmove S        seconds per move written to the game-state file (default 2)\n"
    "  --margin S        seconds past --tcmove before a bot is stopped (default 2)\n"
    "  --max-turns T     turns (both sides) after which a game is drawn (default 300)\n"
    "  --seed S          base of the per-game seeds (default: from the clock)\n"
    "  --out DIR         output folder (default: arena-DATE-TIME)\n"
    "  --sprt ELO0 ELO1  stop as soon as the games show A at most ELO0 or at least\n"
    "                    ELO1 Elo stronger than B (alpha = beta = 0.05)\n"
    "  --resume          continue the interrupted tournament in --out DIR\n"
    "  --show            print every record line as played and each final board\n"
    "  --quiet           no progress line per game\n"
    "  --help            this text\n"
    "\n"
    "Output: DIR/game-0001.txt, ... (the game records), DIR/results.csv (one line per\n"
    "finished game), DIR/tournament.txt (the settings, for --resume), and DIR/game-0001/\n"
    "white|black/ (each bot's working directory with its logs).\n"
    "Exit status: 0 when the tournament ran to its end, 1 on an error of arena's own,\n"
    "130 when interrupted (finished games are kept).\n";

namespace {

const char SETTINGS_FILE[] = "tournament.txt";
const char RESULTS_FILE[] = "results.csv";
const char CSV_HEADER[] =
    "game,white,black,seed,result,winner,reason,turns,white_seconds,black_seconds,detail\n";
const char *const BOT_NAME[2] = {"A", "B"};

std::atomic<bool> interrupted{false};

void on_signal(int) { interrupted.store(true); }

bool read_int(const std::string &s, long long lo, long long hi, long long *v) {
    if (s.empty()) return false;
    char *end = nullptr;
    errno = 0;
    const long long x = strtoll(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || x < lo || x > hi) return false;
    *v = x;
    return true;
}

bool read_double(const std::string &s, double *v) {
    if (s.empty()) return false;
    char *end = nullptr;
    const double x = strtod(s.c_str(), &end);
    if (*end != '\0' || !std::isfinite(x)) return false;
    *v = x;
    return true;
}

u64 mix(u64 x) {  // splitmix64
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::string csv_quote(const std::string &s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

std::string fixed(double v, int decimals) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string elo_text(double e) {
    if (std::isinf(e)) return e > 0 ? "+inf" : "-inf";
    char buf[32];
    snprintf(buf, sizeof buf, "%+.1f", e);
    return buf;
}

std::string duration_text(double s) {
    const long t = std::lround(s);
    char buf[32];
    if (t >= 3600)
        snprintf(buf, sizeof buf, "%ldh%02ldm%02lds", t / 3600, t / 60 % 60, t % 60);
    else if (t >= 60)
        snprintf(buf, sizeof buf, "%ldm%02lds", t / 60, t % 60);
    else
        snprintf(buf, sizeof buf, "%.1fs", s);
    return buf;
}

std::string game_name(int game) {
    char buf[32];
    snprintf(buf, sizeof buf, "game-%04d", game);
    return buf;
}

// Bot A plays white in odd-numbered games.
int white_bot(int game) { return game % 2 == 1 ? 0 : 1; }

const char *result_text(int winner) {
    return winner == 0 ? "1-0" : winner == 1 ? "0-1" : "1/2-1/2";
}

// What is known of a finished game, enough for the summary.
struct finished_game {
    int game = 0;
    double a_points = 0;  // 1, 0.5 or 0
    end_reason reason = end_reason::none;
};

tally make_tally(const std::map<int, finished_game> &done) {
    tally t;
    for (const auto &[game, f] : done) {
        if (f.a_points == 1)
            ++t.wins;
        else if (f.a_points == 0)
            ++t.losses;
        else
            ++t.draws;
        if (game % 2 == 0) {
            auto first = done.find(game - 1);
            if (first != done.end())
                ++t.pairs[static_cast<int>(std::lround(2 * (first->second.a_points + f.a_points)))];
        }
    }
    return t;
}

// --- The settings file, for --resume --------------------------------------------------------

bool write_settings(const fs::path &dir, const options &o, const fs::path &base,
                    std::string *error) {
    std::ofstream f(dir / SETTINGS_FILE);
    f << "# arena tournament settings, read back by --resume\n"
      << "bot_a=" << o.bot[0] << "\n"
      << "bot_b=" << o.bot[1] << "\n"
      << "games=" << o.games << "\n"
      << "tcmove=" << o.tcmove << "\n"
      << "margin=" << o.margin << "\n"
      << "max_turns=" << o.max_turns << "\n"
      << "seed=" << o.seed << "\n"
      << "base=" << base.string() << "\n";
    if (o.sprt) f << "sprt=" << o.elo0 << " " << o.elo1 << "\n";
    f.flush();
    if (!f) {
        *error = "cannot write " + (dir / SETTINGS_FILE).string();
        return false;
    }
    return true;
}

bool read_settings(const fs::path &dir, options *o, fs::path *base, std::string *error) {
    std::ifstream f(dir / SETTINGS_FILE);
    if (!f) {
        *error =
            "no tournament to resume in " + dir.string() + " (" + SETTINGS_FILE + " is missing)";
        return false;
    }
    options s;
    std::string line;
    bool ok = true;
    std::set<std::string> keys;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        keys.insert(key);
        auto whole = [&](int *field, long long lo, long long hi) {
            long long v = 0;
            ok = ok && read_int(value, lo, hi, &v);
            *field = static_cast<int>(v);
        };
        if (key == "bot_a") {
            s.bot[0] = value;
        } else if (key == "bot_b") {
            s.bot[1] = value;
        } else if (key == "games") {
            whole(&s.games, 1, 1000000);
        } else if (key == "tcmove") {
            whole(&s.tcmove, 1, 100000);
        } else if (key == "margin") {
            ok = ok && read_double(value, &s.margin);
        } else if (key == "max_turns") {
            whole(&s.max_turns, 1, 1000000);
        } else if (key == "seed") {
            s.seed = strtoull(value.c_str(), nullptr, 10);
        } else if (key == "base") {
            *base = value;
        } else if (key == "sprt") {
            std::istringstream in(value);
            s.sprt = static_cast<bool>(in >> s.elo0 >> s.elo1);
            ok = ok && s.sprt;
        }
    }
    for (const char *k : {"bot_a", "bot_b", "games", "tcmove", "max_turns", "seed", "base"})
        ok &= keys.count(k) == 1;
    if (!ok) {
        *error = "cannot read the settings in " + (dir / SETTINGS_FILE).string();
        return false;
    }
    for (int b = 0; b < 2; ++b) o->bot[b] = s.bot[b];
    if (!o->was_given("games")) o->games = s.games;
    o->tcmove = s.tcmove;
    o->margin = s.margin;
    o->max_turns = s.max_turns;
    o->seed = s.seed;
    o->sprt = s.sprt;
    o->elo0 = s.elo0;
    o->elo1 = s.elo1;
    return true;
}

// Finished games of results.csv (a torn last line is ignored and the game played again).
std::map<int, finished_game> read_results(const fs::path &file) {
    std::map<int, finished_game> done;
    std::ifstream f(file);
    std::string line;
    while (std::getline(f, line)) {
        const auto fields = csv_fields(line);
        long long game;
        if (fields.size() != 11 || !read_int(fields[0], 1, 1000000, &game)) continue;
        finished_game g;
        g.game = static_cast<int>(game);
        const int w = fields[4] == "1-0" ? 0 : fields[4] == "0-1" ? 1 : -1;
        g.a_points = w < 0 ? 0.5 : (w == white_bot(g.game) ? 1.0 : 0.0);
        g.reason = end_reason_from_name(fields[6]);
        done[g.game] = g;
    }
    return done;
}

// --- Running the tournament ------------------------------------------------------------------

class tournament {
public:
    tournament(options o, fs::path out, fs::path base)
        : o_(std::move(o)), out_(std::move(out)), base_(std::move(base)) {}

    int run(std::map<int, finished_game> done);

private:
    void start_game(int game);
    bool record_finished_game(const game_result &r);
    void progress(const game_result &r);
    void summary(double seconds) const;
    void show_line(int game, const std::string &line);
    bool test_decided();

    options o_;
    fs::path out_, base_;
    std::vector<std::string> words_[2];
    std::map<int, finished_game> done_;
    FILE *results_ = nullptr;

    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<game_result> finished_;
    std::map<int, std::thread> running_;
    std::mutex print_mu_;
};

void tournament::show_line(int game, const std::string &line) {
    std::lock_guard<std::mutex> lock(print_mu_);
    if (o_.games > 1 && o_.jobs > 1)
        printf("[game %d] %s\n", game, line.c_str());
    else
        printf("%s\n", line.c_str());
    fflush(stdout);
}

void tournament::start_game(int game) {
    game_setup g;
    g.number = game;
    const int w = white_bot(game);
    g.command[0] = words_[w];
    g.command[1] = words_[w ^ 1];
    g.seed = game_seed(o_.seed, game);
    g.tcmove = o_.tcmove;
    g.margin = o_.margin;
    g.max_turns = o_.max_turns;
    g.base = base_;
    g.work = fs::absolute(out_ / game_name(game));  // bots run elsewhere: no relative paths
    g.stop = &stop_;
    if (o_.show) g.show = [this, game](const std::string &line) { show_line(game, line); };
    std::error_code ec;
    fs::remove_all(g.work, ec);  // left over from an interrupted run: start the logs afresh
    running_[game] = std::thread([this, g]() {
        game_result r = play_game(g);
        std::lock_guard<std::mutex> lock(mu_);
        finished_.push_back(std::move(r));
        cv_.notify_one();
    });
}

// The one place where a finished game is written: its record file, then its line in
// results.csv. Whatever else should happen to a finished game hooks in here.
bool tournament::record_finished_game(const game_result &r) {
    const fs::path record_path = out_ / (game_name(r.number) + ".txt");
    {
        std::ofstream f(record_path, std::ios::binary | std::ios::trunc);
        for (const auto &line : r.record) f << line << "\n";
        f.flush();
        if (!f) {
            fprintf(stderr, "arena: cannot write %s\n", record_path.c_str());
            return false;
        }
    }
    const int w = white_bot(r.number);
    // The page that replays the game stands beside its record; a game without one is still a
    // finished game.
    viewer::game_page_info page;
    page.white = o_.bot[w];
    page.black = o_.bot[w ^ 1];
    page.result = result_text(r.winner);
    page.reason = end_reason_name(r.reason);
    if (!r.detail.empty()) page.reason += ": " + r.detail;
    std::string page_error;
    if (!viewer::write_game_page(record_path, viewer::page_path_for(record_path), page,
                                 &page_error))
        fprintf(stderr, "arena: no page for %s: %s\n", record_path.c_str(), page_error.c_str());
    const std::string winner = r.winner < 0 ? "draw" : BOT_NAME[r.winner == 0 ? w : w ^ 1];
    const std::string line =
        std::to_string(r.number) + "," + csv_quote(o_.bot[w]) + "," + csv_quote(o_.bot[w ^ 1]) +
        "," + std::to_string(game_seed(o_.seed, r.number)) + "," + result_text(r.winner) + "," +
        winner + "," + end_reason_name(r.reason) + "," + std::to_string(r.turns) + "," +
        fixed(r.seconds[0], 3) + "," + fixed(r.seconds[1], 3) + "," + csv_quote(r.detail) + "\n";
    if (fputs(line.c_str(), results_) < 0 || fflush(results_) != 0) {
        fprintf(stderr, "arena: cannot write %s\n", (out_ / RESULTS_FILE).c_str());
        return false;
    }

    finished_game f;
    f.game = r.number;
    f.a_points = r.winner < 0 ? 0.5 : (r.winner == 0) == (w == 0) ? 1.0 : 0.0;
    f.reason = r.reason;
    done_[r.number] = f;
    return true;
}

void tournament::progress(const game_result &r) {
    const int w = white_bot(r.number);
    const tally t = make_tally(done_);
    std::lock_guard<std::mutex> lock(print_mu_);
    if (o_.show) {
        printf("\n%s", board_text(r.final_position).c_str());
    }
    if (!o_.quiet || o_.show) {
        std::string line = "game " + std::to_string(r.number) + "/" + std::to_string(o_.games) +
                           ": " + BOT_NAME[w] + " (white) - " + BOT_NAME[w ^ 1] + " (black) " +
                           result_text(r.winner) + " " + end_reason_name(r.reason) + ", " +
                           std::to_string(r.turns) + " turns";
        if (!r.detail.empty()) line += " [" + r.detail + "]";
        line += "; A " + fixed(t.points(), 1) + " - B " + fixed(t.games() - t.points(), 1);
        printf("%s\n", line.c_str());
    }
    fflush(stdout);
}

bool tournament::test_decided() {
    if (!o_.sprt) return false;
    return sprt(make_tally(done_).pairs, o_.elo0, o_.elo1).decision != 0;
}

void tournament::summary(double seconds) const {
    const tally t = make_tally(done_);
    const int n = t.games();
    printf("\n%d game%s in %s; output in %s\n", n, n == 1 ? "" : "s",
           duration_text(seconds).c_str(), out_.c_str());
    for (int b = 0; b < 2; ++b) {
        const int wins = b == 0 ? t.wins : t.losses, losses = b == 0 ? t.losses : t.wins;
        const double points = b == 0 ? t.points() : n - t.points();
        printf("  %s: %s\n     wins %d, losses %d, draws %d, score %s/%d", BOT_NAME[b],
               o_.bot[b].c_str(), wins, losses, t.draws, fixed(points, 1).c_str(), n);
        if (n > 0) printf(" (%s%%)", fixed(100.0 * points / n, 1).c_str());
        printf("\n");
    }
    if (n > 1) {
        const elo_range e = estimate_elo(t);
        printf("Elo difference A - B: %s, 95%% interval %s .. %s\n", elo_text(e.elo).c_str(),
               elo_text(e.low).c_str(), elo_text(e.high).c_str());
    }
    if (t.pair_count() > 0)
        printf(
            "Pairs (%d): A won both %d, won and drew %d, split or drew both %d, lost and drew"
            " %d, lost both %d\n",
            t.pair_count(), t.pairs[4], t.pairs[3], t.pairs[2], t.pairs[1], t.pairs[0]);
    std::map<end_reason, int> ends;
    for (const auto &[game, f] : done_) ++ends[f.reason];
    std::string e;
    for (const auto &[reason, count] : ends)
        e += std::string(e.empty() ? "" : ", ") + end_reason_name(reason) + " " +
             std::to_string(count);
    printf("Endings: %s\n", e.empty() ? "none" : e.c_str());
    if (o_.sprt) {
        const sprt_result s = sprt(t.pairs, o_.elo0, o_.elo1);
        printf("SPRT elo0 %s, elo1 %s: LLR %.2f (bounds %.2f, %.2f): %s\n",
               fixed(o_.elo0, 1).c_str(), fixed(o_.elo1, 1).c_str(), s.llr, s.lower, s.upper,
               s.decision > 0   ? "accepted elo1: A is at least elo1 stronger"
               : s.decision < 0 ? "accepted elo0: A is at most elo0 stronger"
                                : "undecided");
    }
    fflush(stdout);
}

int tournament::run(std::map<int, finished_game> done) {
    const auto t0 = std::chrono::steady_clock::now();
    done_ = std::move(done);
    std::string error;
    for (int b = 0; b < 2; ++b) split_command(o_.bot[b], &words_[b], &error);

    const fs::path results_path = out_ / RESULTS_FILE;
    const bool fresh = !fs::exists(results_path);
    results_ = fopen(results_path.c_str(), "a");
    if (results_ == nullptr) {
        fprintf(stderr, "arena: cannot write %s: %s\n", results_path.c_str(), strerror(errno));
        return 1;
    }
    if (fresh) fputs(CSV_HEADER, results_), fflush(results_);

    const int jobs = o_.jobs > 0 ? o_.jobs : std::max(1u, std::thread::hardware_concurrency());
    o_.jobs = jobs;
    printf("arena: %d game%s, %d at once, %d s per move, seed %llu, output in %s\n", o_.games,
           o_.games == 1 ? "" : "s", jobs, o_.tcmove, o_.seed, out_.c_str());
    printf("  A: %s\n  B: %s\n", o_.bot[0].c_str(), o_.bot[1].c_str());
    if (!done_.empty()) printf("  resuming: %zu games already finished\n", done_.size());
    fflush(stdout);

    int status = 0;
    bool decided = test_decided();
    int next = 1;
    while (true) {
        // 1. Keep `jobs` games running while there are games to play.
        while (!decided && !interrupted.load() && status == 0 &&
               static_cast<int>(running_.size()) < jobs) {
            while (next <= o_.games && done_.count(next)) ++next;
            if (next > o_.games) break;
            start_game(next++);
        }
        if (running_.empty()) break;

        // 2. Wait for a game to finish, looking out for Ctrl-C meanwhile.
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait_for(lock, std::chrono::milliseconds(200), [this] { return !finished_.empty(); });
        if (interrupted.load()) stop_.store(true);
        std::deque<game_result> ready;
        ready.swap(finished_);
        lock.unlock();

        // 3. Write each finished game at once; an abandoned one leaves no trace.
        for (auto &r : ready) {
            running_[r.number].join();
            running_.erase(r.number);
            if (r.stopped) continue;
            if (status == 0 && !record_finished_game(r)) {
                status = 1;
                stop_.store(true);
                continue;
            }
            progress(r);
            if (test_decided() && !decided) {
                decided = true;
                stop_.store(true);  // the test has spoken: games still running are abandoned
            }
        }
    }
    fclose(results_);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    summary(seconds);
    if (status != 0) return status;
    if (interrupted.load() && !decided) {
        int left = 0;
        for (int g = 1; g <= o_.games; ++g) left += done_.count(g) == 0;
        if (left > 0) {
            printf("Interrupted with %d game%s to play; continue with: arena --resume --out %s\n",
                   left, left == 1 ? "" : "s", out_.c_str());
            return 130;
        }
    }
    return 0;
}

unsigned long long wall_seed() { return mix(wall_time()) % 1000000000ull; }

std::string default_out_dir() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[64];
    strftime(buf, sizeof buf, "arena-%Y%m%d-%H%M%S", &tm);
    std::string name = buf;
    for (int k = 2; fs::exists(name); ++k) name = std::string(buf) + "-" + std::to_string(k);
    return name;
}

}  // namespace

bool options::was_given(const std::string &name) const {
    return std::find(given.begin(), given.end(), name) != given.end();
}

unsigned game_seed(unsigned long long base, int game) {
    const u64 pair = static_cast<u64>((game - 1) / 2);
    return static_cast<unsigned>(1 + mix(mix(base) ^ pair) % 2147483646ull);
}

std::vector<std::string> csv_fields(const std::string &line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') {
                fields.back() += c;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';  // a doubled quote stands for one
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    if (quoted) return {};  // torn line
    return fields;
}

bool parse_options(int argc, char **argv, options *o, std::string *error) {
    std::vector<std::string> bots;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() < 2 || a.compare(0, 2, "--") != 0) {
            bots.push_back(a);
            continue;
        }
        std::string name = a.substr(2), value;
        bool has_value = false;
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            has_value = true;
        }
        auto need = [&](std::string *v) {
            if (has_value) {
                *v = value;
                return true;
            }
            if (i + 1 >= argc) {
                *error = "--" + name + " needs a value";
                return false;
            }
            *v = argv[++i];
            return true;
        };
        auto bad = [&](const std::string &v, const char *what) {
            *error = "--" + name + " " + v + ": " + what;
            return false;
        };
        long long n = 0;
        std::string v;
        if (name == "help") {
            o->help = true;
        } else if (name == "resume" || name == "quiet" || name == "show") {
            if (has_value) return bad(value, "takes no value");
            (name == "resume" ? o->resume : name == "quiet" ? o->quiet : o->show) = true;
        } else if (name == "games") {
            if (!need(&v)) return false;
            if (!read_int(v, 1, 1000000, &n)) return bad(v, "expected a number of games from 1");
            o->games = static_cast<int>(n);
        } else if (name == "jobs") {
            if (!need(&v)) return false;
            if (!read_int(v, 1, 1024, &n)) return bad(v, "expected a number from 1 to 1024");
            o->jobs = static_cast<int>(n);
        } else if (name == "tcmove") {
            if (!need(&v)) return false;
            if (!read_int(v, 1, 100000, &n)) return bad(v, "expected whole seconds from 1");
            o->tcmove = static_cast<int>(n);
        } else if (name == "margin") {
            if (!need(&v)) return false;
            if (!read_double(v, &o->margin) || o->margin < 0)
                return bad(v, "expected seconds, 0 or more");
        } else if (name == "max-turns") {
            if (!need(&v)) return false;
            if (!read_int(v, 1, 1000000, &n)) return bad(v, "expected a number of turns from 1");
            o->max_turns = static_cast<int>(n);
        } else if (name == "seed") {
            if (!need(&v)) return false;
            if (!read_int(v, 0, INT64_MAX, &n)) return bad(v, "expected a number, 0 or more");
            o->seed = static_cast<unsigned long long>(n);
        } else if (name == "out") {
            if (!need(&o->out)) return false;
            if (o->out.empty()) return bad("\"\"", "expected a folder name");
        } else if (name == "sprt") {
            std::string v1;
            if (has_value || i + 2 >= argc) {
                *error = "--sprt needs two values: ELO0 ELO1";
                return false;
            }
            v = argv[++i];
            v1 = argv[++i];
            if (!read_double(v, &o->elo0) || !read_double(v1, &o->elo1))
                return bad(v + " " + v1, "expected two Elo numbers");
            if (o->elo1 <= o->elo0) return bad(v + " " + v1, "ELO1 must be above ELO0");
            o->sprt = true;
        } else {
            *error = "unknown option " + a;
            return false;
        }
        o->given.push_back(name);
    }
    if (o->help) return true;
    if (o->sprt && !o->was_given("games")) o->games = 1000;
    if (o->resume) {
        if (o->out.empty()) {
            *error = "--resume needs --out DIR, the folder of the tournament";
            return false;
        }
        for (const char *fixed_setting : {"tcmove", "margin", "max-turns", "seed", "sprt"})
            if (o->was_given(fixed_setting)) {
                *error = std::string("--") + fixed_setting +
                         " cannot change when resuming: the tournament keeps its settings";
                return false;
            }
        if (!bots.empty() && bots.size() != 2) {
            *error = "give both bots or none with --resume";
            return false;
        }
    } else if (bots.size() != 2) {
        *error = bots.size() < 2 ? "two bot commands are needed" : "more than two bot commands";
        return false;
    }
    for (size_t b = 0; b < bots.size(); ++b) o->bot[b] = bots[b];
    return true;
}

int run_arena(int argc, char **argv) {
    options o;
    std::string error;
    if (!parse_options(argc, argv, &o, &error)) {
        fprintf(stderr, "arena: %s\n(arena --help shows the usage)\n", error.c_str());
        return 1;
    }
    if (o.help) {
        fputs(USAGE, stdout);
        return 0;
    }
    std::error_code ec;
    fs::path base = fs::current_path(ec);

    // 1. The output folder: a new tournament needs one without results, a resumed one its own.
    const fs::path out = o.out.empty() ? fs::path(default_out_dir()) : fs::path(o.out);
    std::map<int, finished_game> done;
    if (o.resume) {
        const std::string given[2] = {o.bot[0], o.bot[1]};
        if (!read_settings(out, &o, &base, &error)) {
            fprintf(stderr, "arena: %s\n", error.c_str());
            return 1;
        }
        if (!given[0].empty() && (given[0] != o.bot[0] || given[1] != o.bot[1])) {
            fprintf(stderr, "arena: the bots differ from those of the tournament in %s\n",
                    out.c_str());
            return 1;
        }
        done = read_results(out / RESULTS_FILE);
    } else {
        if (fs::exists(out / RESULTS_FILE) || fs::exists(out / SETTINGS_FILE)) {
            fprintf(stderr,
                    "arena: %s already holds a tournament; continue it with --resume or choose "
                    "another --out\n",
                    out.c_str());
            return 1;
        }
        fs::create_directories(out, ec);
        if (ec || !fs::is_directory(out)) {
            fprintf(stderr, "arena: cannot make the folder %s\n", out.c_str());
            return 1;
        }
        if (!o.was_given("seed")) o.seed = wall_seed();
    }

    // 2. Both bots must be runnable before any game starts.
    for (int b = 0; b < 2; ++b) {
        std::vector<std::string> words;
        if (!split_command(o.bot[b], &words, &error)) {
            fprintf(stderr, "arena: bot %s: %s\n", BOT_NAME[b], error.c_str());
            return 1;
        }
        const auto ready = command_words(words, 1, base);
        if (find_program(ready[0], base).empty()) {
            fprintf(stderr, "arena: bot %s: cannot run \"%s\" (not found or not executable)\n",
                    BOT_NAME[b], words[0].c_str());
            return 1;
        }
    }
    if (!o.resume && !write_settings(out, o, base, &error)) {
        fprintf(stderr, "arena: %s\n", error.c_str());
        return 1;
    }

    // 3. Ctrl-C (or a termination request) stops the games and keeps the finished ones.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    tournament t(o, out, base);
    return t.run(std::move(done));
}

}  // namespace arena
