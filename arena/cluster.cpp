#include "arena/cluster.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <istream>
#include <ostream>
#include <set>
#include <vector>

#include "arena/pair_task.h"
#include "arena/pairs.h"
#include "arena/scheduler.h"
#include "match/ask_bot.h"
#include "match/bot_runner.h"
#include "match/escape.h"
#include "notation/record.h"

namespace arena {

namespace fs = std::filesystem;

namespace {

const char BRIDGE_NAME[] = "cluster_bridge.py";

// The Python of Debian's python3-distributed, which a python3 earlier on PATH may lack.
std::string python_program() {
    if (access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
    return "python3";
}

std::string first_word(const std::string &line) { return line.substr(0, line.find(' ')); }
// Skips words separated by one space each and returns the rest unchanged, spaces included: after 2
// words of "failed 7 no such file" comes "no such file". With too few words the result is empty.
std::string rest_after(const std::string &line, int words) {
    size_t at = 0;
    for (int w = 0; w < words && at != std::string::npos; ++w) {
        at = line.find(' ', at);
        if (at != std::string::npos) ++at;
    }
    return at == std::string::npos ? "" : line.substr(at);
}

// For "ready 3 24" and 2 this gives 24. A missing number counts as 0, as atoi gives for an empty
// string.
int number_after(const std::string &line, int words) {
    return atoi(rest_after(line, words).c_str());
}

// A worker's task is stopped by SIGTERM or SIGINT: its bots are stopped with it.
std::atomic<bool> worker_stop{false};
// Just sets a flag, since little else is allowed in a signal handler. The games and the bot
// requests get the flag's address as their stop.
void on_worker_signal(int) { worker_stop.store(true); }

// A fresh folder below the temporary folder, removed with everything in it at the end.
class scratch_dir {
public:
    scratch_dir() = default;
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;
    // Makes the folder; false (errno set) when it cannot.
    bool make() {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/arena-pair-XXXXXX";
        // mkdtemp replaces the X's in pattern itself. path_ is set after it succeeded, so the
        // destructor removes nothing when no folder was made.
        if (mkdtemp(pattern.data()) == nullptr) return false;
        path_ = pattern;
        return true;
    }
    ~scratch_dir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

// What both worker modes start with: the stop signals caught, the task read from `in` and a
// scratch folder made; false after telling `out` what went wrong.
bool begin_task(std::istream &in, std::ostream &out, std::vector<match::game_setup> *games,
                scratch_dir *scratch) {
    // Caught before the folder is made: from here on a stop signal sets the flag instead of ending
    // the process, so scratch_dir's destructor still gets to run.
    catch_stop_signals(on_worker_signal);
    std::string line, error;
    std::getline(in, line);
    if (!read_pair_task(line, games, &error)) {
        out << "arena: " << error << "\n";
        return false;
    }
    if (!scratch->make()) {
        out << "arena: cannot make a temporary folder: " << strerror(errno) << "\n";
        return false;
    }
    return true;
}

std::string quoted(const std::vector<std::string> &words) {
    std::string s;
    for (const auto &w : words) s += (s.empty() ? "" : " ") + w;
    return "\"" + s + "\"";
}

// Why the bot of `command` cannot play here, or "" when it answered a request for a setup.
std::string bot_trouble(const std::vector<std::string> &command, const match::game_setup &g,
                        const fs::path &dir) {
    const std::vector<std::string> words = match::command_words(command, g.seed, g.base);
    if (words.empty()) return "an empty command";
    if (match::find_program(words[0], g.base).empty())
        return "cannot run \"" + words[0] + "\" (not found or not executable)";
    match::bot_request q;
    q.command = command;
    q.seed = g.seed;
    q.base = g.base;
    q.dir = dir;
    q.record = match::request_text({}, setup_label(0));
    q.tcmove = g.tcmove;
    q.margin = g.margin;
    q.stop = &worker_stop;
    const match::bot_reply reply = match::ask_bot(q);
    std::string why;
    switch (reply.kind) {
        case match::bot_reply::answered:
            return "";
        case match::bot_reply::no_answer:
            why = "asked for a setup, it ended without an answer";
            break;
        case match::bot_reply::timeout:
            why = "asked for a setup, it gave no answer in time";
            break;
        case match::bot_reply::crash:
            why = "asked for a setup, it failed: " + reply.detail;
            break;
        case match::bot_reply::stopped:
            why = "stopped";
            break;
        case match::bot_reply::harness_fault:
            why = "the worker could not ask it: " + reply.detail;
            break;
    }
    // Escaped as in a local run: the bot's bytes never reach the terminal as they are.
    if (!reply.stderr_line.empty())
        why += "; stderr: \"" + match::escape_bytes(reply.stderr_line) + "\"";
    return why;
}

}  // namespace

// --- The worker's side ------------------------------------------------------------------------

int play_pair_mode(std::istream &in, std::ostream &out) {
    // The results go out together after the last game, so a pair is answered whole or not at all;
    // a stopped game gives the status 1 and no result.
    std::vector<match::game_setup> games;
    scratch_dir scratch;
    if (!begin_task(in, out, &games, &scratch)) return 1;
    std::vector<match::game_result> results;
    for (match::game_setup &g : games) {
        g.work = scratch.path() / game_name(g.number);  // the coordinator's folder is not here
        g.stop = &worker_stop;
        results.push_back(match::play_bot_game(g));
        if (results.back().stopped) {
            out << "arena: stopped\n";
            return 1;
        }
    }
    out << write_pair_result(results) << "\n";
    return 0;
}

int check_bots_mode(std::istream &in, std::ostream &out) {
    std::vector<match::game_setup> games;
    scratch_dir scratch;
    if (!begin_task(in, out, &games, &scratch)) return 1;
    std::set<std::vector<std::string>> seen;
    for (const match::game_setup &g : games)
        for (int side = 0; side < 2; ++side) {
            // insert tells whether the command is new. In a pair the second game has the same two
            // commands with the colours swapped, so neither is tried again.
            if (!seen.insert(g.command[side]).second) continue;
            // seen has grown by the insert, so the folders are named 1, 2 and so on, one per
            // command.
            const std::string why =
                bot_trouble(g.command[side], g, scratch.path() / std::to_string(seen.size()));
            if (why.empty()) continue;
            const std::string name = g.name[side].empty() ? "" : " " + g.name[side];
            out << "bot" << name << " " << quoted(g.command[side]) << ": " << why << "\n";
            return 1;
        }
    out << "ok\n";
    return 0;
}

// --- The coordinator's side -------------------------------------------------------------------

fs::path own_program() {
    std::error_code ec;
    const fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

std::string lost_scheduler_message(const std::string &address, const std::string &why) {
    return "lost the cluster scheduler at " + address + ": " + why +
           "; the finished games are kept, and --resume continues the tournament";
}

// Looks beside the program first, then in the share folder next to its own: for /usr/bin/arena
// that is /usr/bin/../share/bots, normalised to /usr/share/bots. An empty path means that neither
// has the bridge.
fs::path find_bridge(const fs::path &program) {
    const fs::path dir = program.parent_path();
    for (const fs::path &p : {dir / BRIDGE_NAME, dir / ".." / "share" / "bots" / BRIDGE_NAME}) {
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return p.lexically_normal();
    }
    return {};
}

cluster::~cluster() { stop(); }

// Can be called repeatedly: each descriptor and the pid are set to -1 once dealt with.
void cluster::stop() {
    if (to_ >= 0) close(to_);  // the bridge leaves the cluster at the end of its input
    to_ = -1;
    if (pid_ > 0) {
        // A bridge stuck in a connection gets a few seconds before it is ended.
        int status = 0;
        // At most 100 waits of 50 ms, 5 seconds in all. If the loop reaped the child, the next
        // waitpid gives -1 and not 0, so no signal goes to a pid that is no longer ours.
        for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(50000);
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    pid_ = -1;
    if (from_ >= 0) close(from_);
    from_ = -1;
}

bool cluster::connect(const std::string &address, const fs::path &bridge, const fs::path &arena,
                      std::string *error) {
    address_ = address;
    int in[2], out[2];
    // O_CLOEXEC closes the child's spare ends at exec. Otherwise the bridge would hold the writing
    // end of its own input and never see that input end, which is how stop asks it to leave.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + strerror(errno);
        return false;
    }
    const std::string python = python_program();
    std::vector<std::string> words = {python, bridge.string(), address, arena.string()};
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // Its own process group: Ctrl-C is arena's to handle, and arena tells the bridge.
        setpgid(0, 0);
        // The copies made by dup2 do not inherit O_CLOEXEC, so 0 and 1 stay open in the bridge.
        dup2(in[0], 0);
        dup2(out[1], 1);
        execvp(argv[0], argv.data());
        // Reached when execvp failed. _exit skips the exit handlers and the buffered output copied
        // from the parent. The parent sees the pipe close and reports that the bridge ended.
        _exit(127);
    }
    // The bridge's ends must be closed here: while arena held out[1], read_line would not see the
    // end of the output when the bridge is gone.
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (pid_ < 0) {
        *error = std::string("cannot start the cluster bridge: ") + strerror(errno);
        return false;
    }
    // The bridge says "ready WORKERS THREADS" once a worker is there, or why it cannot.
    while (true) {
        std::string line;
        bool ended = false;
        // -1 waits without a limit, so false means that the bridge ended or a signal came in.
        if (!read_line(-1, &line, &ended)) {
            *error = ended ? "the cluster bridge (" + python + " " + bridge.string() +
                                 ") ended before connecting to " + address
                           : "interrupted while connecting to " + address;
            return false;
        }
        const std::string what = first_word(line);
        if (what == "ready") {
            workers_ = number_after(line, 1);
            threads_ = number_after(line, 2);
            return true;
        }
        if (what == "note") fprintf(stderr, "arena: %s\n", rest_after(line, 1).c_str());
        if (what == "error" || what == "lost") {
            *error = what == "lost" ? lost_scheduler_message(address, rest_after(line, 1))
                                    : rest_after(line, 1);
            return false;
        }
    }
}

// Call it after connect and before the first submit: lines it does not know, a result among them,
// are dropped here.
bool cluster::check_workers(const std::string &task, std::string *error) {
    if (!send("check " + task)) {
        *error = "the cluster bridge ended";
        return false;
    }
    while (true) {
        std::string line;
        bool ended = false;
        if (!read_line(-1, &line, &ended)) {
            *error = ended ? "the cluster bridge ended while checking the workers"
                           : "interrupted while checking the workers";
            return false;
        }
        const std::string what = first_word(line);
        if (what == "checked") return true;
        if (what == "check-failed" || what == "error" || what == "lost") {
            *error = what == "lost" ? lost_scheduler_message(address_, rest_after(line, 1))
                                    : rest_after(line, 1);
            return false;
        }
        if (what == "threads") workers_ = number_after(line, 1), threads_ = number_after(line, 2);
        if (what == "note") fprintf(stderr, "arena: %s\n", rest_after(line, 1).c_str());
    }
}

// task must be a single line, as a line break ends the message. The outcome of send is not looked
// at: a bridge that has ended is reported by next as lost.
void cluster::submit(int pair, const std::string &task) {
    send("submit " + std::to_string(pair) + " " + task);
}

void cluster::submit_elsewhere(int pair, const std::string &worker, const std::string &task) {
    send("again " + std::to_string(pair) + " " + worker + " " + task);
}

void cluster::cancel() { send("cancel"); }

// Waits for one event about a pair or the connection. Notes and thread counts are handled on the
// way and do not lengthen the wait, as until is fixed at the start.
cluster::event cluster::next(int timeout_ms) {
    event e;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              until - std::chrono::steady_clock::now())
                                              .count());
        std::string line;
        bool ended = false;
        // max matters: past the deadline left can be negative, and read_line takes a negative
        // timeout as no limit.
        if (!read_line(std::max(0, left), &line, &ended)) {
            if (!ended) return e;
            e.kind = event::lost;
            e.text = "the cluster bridge ended";
            return e;
        }
        const std::string what = first_word(line);
        if (what == "threads") {
            workers_ = number_after(line, 1);
            threads_ = number_after(line, 2);
            continue;
        }
        if (what == "note") {
            fprintf(stderr, "arena: %s\n", rest_after(line, 1).c_str());
            continue;
        }
        // "result 7 w2 TEXT" gives pair 7, worker w2 and TEXT with its spaces kept.
        if (what == "result") {
            e.kind = event::result;
            e.pair = number_after(line, 1);
            e.worker = first_word(rest_after(line, 2));
            e.text = rest_after(line, 3);
            return e;
        }
        if (what == "failed") {
            e.kind = event::failed;
            e.pair = number_after(line, 1);
            e.text = rest_after(line, 2);
            return e;
        }
        if (what == "lost" || what == "error") {
            e.kind = what == "lost" ? event::lost : event::error;
            e.text = rest_after(line, 1);
            return e;
        }
    }
}

bool cluster::send(const std::string &line) {
    if (to_ < 0) return false;
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        // write may take just a part of the text; done marks where to go on.
        const ssize_t n = write(to_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A read can bring half a line or several, so what follows the first line break stays in buffer_
// for the next call. *ended is set to true here and never to false: the caller has to start it at
// false.
bool cluster::read_line(int timeout_ms, std::string *line, bool *ended) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        // Looked at before the pipe, so lines already received are still delivered after the
        // bridge has ended.
        const size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            *line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return true;
        }
        if (from_ < 0) {
            *ended = true;
            return false;
        }
        int wait = -1;
        if (timeout_ms >= 0) {
            wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        until - std::chrono::steady_clock::now())
                                        .count());
            if (wait < 0) wait = 0;
        }
        pollfd p{from_, POLLIN, 0};
        const int r = poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) return false;  // Ctrl-C: the caller looks at it
        if (r == 0) return false;
        char buf[65536];
        const ssize_t n = read(from_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // Setting from_ to -1 keeps stop from closing the descriptor again and lets later calls
        // report the end without polling.
        if (n <= 0) {
            close(from_);
            from_ = -1;
            *ended = true;
            return false;
        }
        buffer_.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace arena
