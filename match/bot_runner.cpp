#include "match/bot_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "match/keeper_protocol.h"

namespace match {

namespace fs = std::filesystem;

namespace {

// More output than this is read and dropped: one byte past the longest answer shows that an
// answer ran past it.
constexpr size_t OUTPUT_KEPT = ANSWER_MOST + 1;

using clock_type = std::chrono::steady_clock;

double since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// --- The keeper -------------------------------------------------------------------------------
//
// Between the runner and the bot stands a keeper, a small program of its own
// (match/keeper_main.cpp) that starts the bot and ends everything the bot started, also when the
// caller is killed. It is started with posix_spawn, which copies none of the caller's memory: a
// fork of a large program with many threads costs every one of its cores a flush of the address
// translations, once per answer.

// Where the keeper is: in libexec/bots/ beside the bin/ folder of the running program, in the
// build folder as in an installed prefix (the folder named relative to bin/ by the build).
const std::string &keeper_path() {
    static const std::string path = [] {
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        const fs::path bin = ec ? fs::path(".") : self.parent_path();
        return (bin / BOTS_KEEPER_FROM_BIN / keeper::PROGRAM).lexically_normal().string();
    }();
    return path;
}

// Starts the keeper with `from` as its descriptors 0 to 5 and every signal blocked; its pid, or
// -1 with errno set.
pid_t spawn_keeper(const std::vector<std::string> &argv, int niceness, const int (&from)[6]) {
    const std::string nice_word = std::to_string(niceness);
    std::vector<char *> args = {const_cast<char *>(keeper_path().c_str()),
                                const_cast<char *>(keeper::VERSION),
                                const_cast<char *>(nice_word.c_str())};
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    // Copies above the keeper's places first, so that no copy lands on a descriptor that is
    // still to be copied; they are close-on-exec, and the keeper closes whatever else it got.
    int high[6];
    int made = 0;
    for (; made < 6; ++made)
        if ((high[made] = fcntl(from[made], F_DUPFD_CLOEXEC, 10)) < 0) break;
    pid_t pid = -1;
    int e = errno;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (made == 6 && posix_spawn_file_actions_init(&actions) == 0) {
        if (posix_spawnattr_init(&attr) == 0) {
            sigset_t all;
            sigfillset(&all);
            bool ready = posix_spawnattr_setflags(
                             &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
                         posix_spawnattr_setsigmask(&attr, &all) == 0 &&
                         posix_spawnattr_setsigdefault(&attr, &all) == 0;
            for (int i = 0; i < 6 && ready; ++i)
                ready = posix_spawn_file_actions_adddup2(&actions, high[i], i) == 0;
            e = ready ? posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ) : ENOMEM;
            if (e != 0) pid = -1;
            posix_spawnattr_destroy(&attr);
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    for (int i = 0; i < made; ++i) close(high[i]);
    errno = e;
    return pid;
}

// --- The runner's side ------------------------------------------------------------------------

// A whole word of the keeper: 1, none yet (a descriptor without O_NONBLOCK waits for one): 0,
// the keeper gone: -1.
int hear(int fd, keeper::word *w) {
    for (;;) {
        const ssize_t n = read(fd, w, sizeof *w);
        if (n == static_cast<ssize_t>(sizeof *w)) return 1;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return 0;
        return -1;
    }
}

void read_some(int fd, std::string *out, bool *eof) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            size_t room = OUTPUT_KEPT > out->size() ? OUTPUT_KEPT - out->size() : 0;
            out->append(buf, std::min(room, static_cast<size_t>(n)));
            continue;
        }
        if (n == 0)
            *eof = true;
        else if (errno == EINTR)
            continue;
        return;  // EAGAIN: nothing more for now
    }
}

// A bot's standard error as it is kept: its first STDERR_HEAD bytes go to the log as they come,
// its last STDERR_TAIL bytes are held and written at the end, after a line that says how many
// were left out between.
class stderr_log {
public:
    stderr_log(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    void take(const char *p, size_t n) {
        recent_.append(p, n);
        if (recent_.size() > 2 * RECENT) recent_.erase(0, recent_.size() - RECENT);
        const size_t now = std::min(n, STDERR_HEAD - std::min(head_, STDERR_HEAD));
        write_all(p, now);
        head_ += now;
        tail_.append(p + now, n - now);
        if (tail_.size() > 2 * STDERR_TAIL) trim();
    }

    // Reads what fd holds for now into the log.
    void pump(int fd, bool *eof) {
        char buf[32768];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                take(buf, static_cast<size_t>(n));
                continue;
            }
            if (n == 0) *eof = true;
            if (n < 0 && errno == EINTR) continue;
            return;
        }
    }

    void finish() {
        trim();
        if (cut_ > 0) {
            const std::string mark = "\n[... " + std::to_string(cut_) + " bytes left out ...]\n";
            write_all(mark.data(), mark.size());
        }
        write_all(tail_.data(), tail_.size());
    }

    // The last line that is not blank of what this run wrote, without its line end.
    std::string last_line() const { return last_text_line(recent_); }
    const std::string &error() const { return error_; }

private:
    static constexpr size_t RECENT = 4096;

    void trim() {
        if (tail_.size() <= STDERR_TAIL) return;
        cut_ += tail_.size() - STDERR_TAIL;
        tail_.erase(0, tail_.size() - STDERR_TAIL);
    }

    void write_all(const char *p, size_t n) {
        while (n > 0 && error_.empty()) {
            const ssize_t w = write(fd_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error_ = "cannot write " + path_ + ": " + strerror(w < 0 ? errno : EIO);
                return;
            }
            p += w;
            n -= static_cast<size_t>(w);
        }
    }

    int fd_;
    std::string path_;
    size_t head_ = 0, cut_ = 0;
    std::string tail_, recent_, error_;
};

}  // namespace

bool split_command(const std::string &command, std::vector<std::string> *words,
                   std::string *error) {
    words->clear();
    std::string w;
    bool in_word = false;
    char quote = 0;
    for (size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                w += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            in_word = true;
        } else if (c == '\\' && i + 1 < command.size()) {
            w += command[++i];
            in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) words->push_back(w);
            w.clear();
            in_word = false;
        } else {
            w += c;
            in_word = true;
        }
    }
    if (quote) {
        *error = "unclosed quote in bot command: " + command;
        return false;
    }
    if (in_word) words->push_back(w);
    if (words->empty()) {
        *error = "empty bot command";
        return false;
    }
    return true;
}

std::vector<std::string> command_words(const std::vector<std::string> &words, unsigned seed,
                                       const fs::path &base) {
    std::vector<std::string> out;
    for (std::string w : seeded_words(words, seed)) {
        // The program without a '/' is looked up on PATH, as a shell does; any other word that
        // names something in base ("mybot.py", "books/") would not be found from the bot's
        // own working directory.
        const bool program = out.empty();
        const bool may_be_file =
            !w.empty() && w[0] != '/' && (!program || w.find('/') != std::string::npos);
        std::error_code ec;
        if (may_be_file && fs::exists(base / w, ec)) w = (base / w).lexically_normal().string();
        out.push_back(w);
    }
    return out;
}

std::string find_program(const std::string &word, const fs::path &base) {
    if (word.find('/') != std::string::npos) {
        const fs::path p = word[0] == '/' ? fs::path(word) : base / word;
        return access(p.c_str(), X_OK) == 0 && !fs::is_directory(p) ? p.string() : "";
    }
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const fs::path p = fs::path(end > start ? dirs.substr(start, end - start) : ".") / word;
        if (access(p.c_str(), X_OK) == 0 && !fs::is_directory(p)) return p.string();
        start = end + 1;
    }
    return "";
}

bot_reply harness_reply(std::string detail) {
    bot_reply r;
    r.kind = bot_reply::harness_fault;
    r.detail = std::move(detail);
    return r;
}

int open_bot_folder(const fs::path &path, bool make, std::string *error) {
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec).lexically_normal();
    if (ec) {
        *error = "cannot open " + path.string() + ": " + ec.message();
        return -1;
    }
    std::vector<std::string> parts;
    for (const fs::path &part : full.relative_path())
        if (!part.empty()) parts.push_back(part.string());
    int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot open /: ") + strerror(errno);
        return -1;
    }
    fs::path at = "/";
    bool made = false;  // a folder was made on the way: all below it are ours
    for (size_t i = 0; i < parts.size(); ++i) {
        at /= parts[i];
        const char *name = parts[i].c_str();
        const bool ours = made || i + 1 == parts.size();
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (ours ? O_NOFOLLOW : 0);
        int next = openat(fd, name, flags);
        if (next < 0 && errno == ENOENT && make) {
            if (mkdirat(fd, name, 0777) != 0 && errno != EEXIST) {
                *error = "cannot make " + at.string() + ": " + strerror(errno);
                close(fd);
                return -1;
            }
            made = true;
            next = openat(fd, name, flags | O_NOFOLLOW);
        }
        if (next < 0) {
            const int e = errno;
            struct stat st {};
            const bool link =
                fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            *error = "cannot open " + at.string() + ": " +
                     (link ? "it is a link, which is never followed" : strerror(e));
            close(fd);
            return -1;
        }
        close(fd);
        fd = next;
    }
    return fd;
}

int open_bot_file(int dir_fd, const std::string &name, const fs::path &path, bool append,
                  std::string *error) {
    // O_NONBLOCK: a FIFO planted there must not hold the caller; a regular file ignores it.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = openat(dir_fd, name.c_str(), flags | (append ? O_APPEND : 0), 0644);
    if (fd < 0) {
        *error = "cannot write " + path.string() + ": " +
                 (errno == ELOOP ? "it is a link, which is never followed" : strerror(errno));
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "cannot write " + path.string() + ": not a regular file";
        close(fd);
        return -1;
    }
    return fd;
}

bot_reply run_bot(const std::vector<std::string> &argv, const fs::path &dir, double limit_s,
                  const std::atomic<bool> &stop, int niceness) {
    std::string error;
    const int dir_fd = open_bot_folder(dir, false, &error);
    if (dir_fd < 0) return harness_reply(error);
    bot_reply r = run_bot_in(argv, dir_fd, dir, limit_s, stop, niceness);
    close(dir_fd);
    return r;
}

bot_reply run_bot_in(const std::vector<std::string> &argv, int dir_fd, const fs::path &dir,
                     double limit_s, const std::atomic<bool> &stop, int niceness) {
    // 1. The keeper's pipes and files. Descriptors are close-on-exec, so bots started at the
    //    same time by other threads never inherit each other's pipes.
    const std::string log_path = (dir / "stderr.log").string();
    std::string error;
    const int log_fd = open_bot_file(dir_fd, "stderr.log", log_path, true, &error);
    if (log_fd < 0) return harness_reply(error);
    int out[2] = {-1, -1}, err[2] = {-1, -1}, control[2] = {-1, -1}, words[2] = {-1, -1};
    int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    auto close_all = [&] {
        for (int fd : {log_fd, in_fd, out[0], out[1], err[0], err[1], control[0], control[1],
                       words[0], words[1]})
            if (fd >= 0) close(fd);
    };
    if (in_fd < 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
        pipe2(control, O_CLOEXEC) != 0 || pipe2(words, O_CLOEXEC) != 0) {
        error = std::string("cannot make the pipes of a bot: ") + strerror(errno);
        close_all();
        return harness_reply(error);
    }

    const auto t0 = clock_type::now();
    const int from[6] = {in_fd, out[1], err[1], control[0], words[1], dir_fd};
    const pid_t keeper_pid = spawn_keeper(argv, niceness, from);
    const int spawn_errno = errno;
    for (int *fd : {&in_fd, &out[1], &err[1], &control[0], &words[1]}) {
        close(*fd);
        *fd = -1;
    }
    if (keeper_pid < 0) {
        close_all();
        return harness_reply("cannot start the keeper of a bot, " + keeper_path() + ": " +
                             strerror(spawn_errno) +
                             " (it is built and installed in libexec/bots/ beside bin/)");
    }
    auto reap_keeper = [&] {
        while (waitpid(keeper_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    };

    // 2. The keeper's first word: the bot runs, or why not.
    keeper::word w;
    if (hear(words[0], &w) != 1 || w.what != keeper::BOT_STARTED) {
        close(control[1]);
        control[1] = -1;
        reap_keeper();
        close_all();
        switch (w.what) {
            case keeper::CANNOT_ENTER:
                return harness_reply("cannot enter " + dir.string() + ": " + strerror(w.value));
            case keeper::CANNOT_START:
                return harness_reply(std::string("cannot start a process for a bot: ") +
                                     strerror(w.value));
            case keeper::WRONG_USE:
                return harness_reply("the keeper of a bot, " + keeper_path() +
                                     ", is of another build");
            default:
                return harness_reply("the keeper of a bot in " + dir.string() + " ended");
        }
    }
    for (int fd : {out[0], err[0], words[0]}) fcntl(fd, F_SETFL, O_NONBLOCK);

    // 3. Read its output until it ends, its time is up, the caller stops, or the grace after its
    //    answer is over.
    std::string output;
    stderr_log log(log_fd, log_path);
    bool out_eof = false, err_eof = false, ended = false, lost = false;
    bool timed_out = false, stopped = false, lingered = false;
    int status = 0;
    double answered_at = -1, end_at = 0;
    while (!ended) {
        if (stop.load()) {
            stopped = true;
            break;
        }
        if (answered_at < 0 && output.find('\n') != std::string::npos) answered_at = since(t0);
        double left = limit_s - since(t0);
        if (left <= 0) {
            timed_out = true;
            break;
        }
        if (answered_at >= 0) {
            const double grace = answered_at + ANSWER_GRACE_S - since(t0);
            if (grace <= 0) {
                lingered = true;
                break;
            }
            left = std::min(left, grace);
        }
        pollfd fds[3];
        nfds_t nfds = 0;
        if (!out_eof) fds[nfds++] = {out[0], POLLIN, 0};
        if (!err_eof) fds[nfds++] = {err[0], POLLIN, 0};
        fds[nfds++] = {words[0], POLLIN, 0};
        poll(fds, nfds, std::max(1, std::min(100, static_cast<int>(left * 1000) + 1)));
        if (!out_eof) read_some(out[0], &output, &out_eof);
        if (!err_eof) log.pump(err[0], &err_eof);
        const int heard = hear(words[0], &w);
        if (heard != 0) {
            ended = true;
            lost = heard < 0 || w.what != keeper::BOT_ENDED;
            status = w.value;
        }
    }
    end_at = since(t0);

    // 4. Everything it started ends: the end of the control pipe tells the keeper (as the
    //    caller's own end would), and its last word comes once all have ended.
    close(control[1]);
    control[1] = -1;
    if (!ended) {
        fcntl(words[0], F_SETFL, 0);
        lost = hear(words[0], &w) != 1 || w.what != keeper::BOT_ENDED;
        status = w.value;
    }
    reap_keeper();
    // Every writer of the pipes has ended: what is left in them is read to their end.
    if (!out_eof) read_some(out[0], &output, &out_eof);
    if (!err_eof) log.pump(err[0], &err_eof);
    log.finish();
    close_all();
    if (lost) return harness_reply("the keeper of a bot in " + dir.string() + " ended early");
    if (!log.error().empty()) return harness_reply(log.error());

    run_end end;
    end.stopped = stopped;
    end.timed_out = timed_out;
    end.lingered = lingered;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    end.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    end.seconds = lingered ? answered_at : end_at;
    end.stderr_line = log.last_line();
    // 5. The first line is the answer.
    return reply_of(output, end);
}

}  // namespace match
