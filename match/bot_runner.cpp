#include "match/bot_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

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

// Closes every descriptor from `first` on, in a child between fork and exec. `highest` is the
// highest descriptor that may be open, found before fork, for kernels without close_range.
void close_from(int first, int highest) {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0) return;
#endif
    for (int fd = first; fd <= highest; ++fd) close(fd);
}

// --- The keeper -------------------------------------------------------------------------------
//
// Between the runner and the bot stands a keeper: a process forked from the runner that starts
// the bot and ends everything the bot started. It is a child subreaper, so every orphan of the
// bot's tree is reparented to it whatever group or session it moved to (setsid, timeout), and it
// kills its children, reaps them and repeats until it has none: when the bot has ended, when the
// runner asks (time up, stopped, an answer given and the grace over) and when the runner is gone
// (the end of the control pipe: the calling program killed, even with SIGKILL).
//
// It runs in a copy of a program that may have many threads, so it makes async-signal-safe calls
// only, on values made before fork, and ends with _exit. The bot itself is started with vfork
// from the keeper (a copy of the caller's memory is made once, for the keeper, not twice).

// What the keeper tells the runner; each word is written whole (far below PIPE_BUF).
struct keeper_word {
    int what = 0;   // one of the below
    int value = 0;  // the bot's pid, the errno of a failure, or the bot's wait status
};
enum : int {
    BOT_STARTED = 1,
    CANNOT_ENTER = 2,  // the bot's folder could not be made its working folder
    CANNOT_START = 3,  // no process for the bot
    BOT_ENDED = 4,     // the bot and everything it started have ended
};

// The keeper's descriptors: the bot's three streams, then these (close-on-exec).
constexpr int CONTROL_FD = 3, WORDS_FD = 4, FOLDER_FD = 5;

struct keeper_setup {
    char *const *args;
    int in_fd, out_fd, err_fd, control_fd, words_fd, dir_fd;
    int niceness;
    int highest;
};

void tell(int what, int value) {
    const keeper_word w{what, value};
    while (write(WORDS_FD, &w, sizeof w) < 0 && errno == EINTR) {
    }
}

// Sends SIGKILL to every child of the keeper: how many, or -1 when they cannot be listed.
int kill_children() {
    const int fd = open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int killed = 0;
    long pid = -1;  // the digits read so far, across reads
    char buf[512];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] >= '0' && buf[i] <= '9') {
                pid = (pid < 0 ? 0 : pid * 10) + (buf[i] - '0');
            } else if (pid > 0) {
                kill(static_cast<pid_t>(pid), SIGKILL);
                ++killed;
                pid = -1;
            }
        }
    }
    if (pid > 0) kill(static_cast<pid_t>(pid), SIGKILL), ++killed;
    close(fd);
    return killed;
}

// Ends the bot (not reaped yet, so its group id is still its own) and every process it started;
// the bot's wait status.
int end_all(pid_t bot) {
    kill(-bot, SIGKILL);  // what stayed in the bot's group, at once
    kill(bot, SIGKILL);
    int bot_status = 0, blind = 0;
    for (;;) {
        int status = 0;
        pid_t p;
        while ((p = waitpid(-1, &status, WNOHANG)) > 0)
            if (p == bot) bot_status = status;
        if (p < 0 && errno == EINTR) continue;
        if (p < 0) return bot_status;  // no child left
        // Children left: kill them; their own children then come here, for the next round.
        const int killed = kill_children();
        if (killed > 0) {
            while ((p = waitpid(-1, &status, 0)) < 0 && errno == EINTR) {
            }
            if (p == bot) bot_status = status;
            continue;
        }
        // Nothing listed (an orphan on its way here) or no list at all: look again shortly; with
        // no list for a second, give up on what cannot be found.
        if (killed < 0 && ++blind > 100) return bot_status;
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

[[noreturn]] void keeper(const keeper_setup &k) {
    // 1. Its descriptors in their places and no other: a copy of a server holds many.
    const int from[6] = {k.in_fd, k.out_fd, k.err_fd, k.control_fd, k.words_fd, k.dir_fd};
    int moved[6];
    for (int i = 0; i < 6; ++i)
        if ((moved[i] = fcntl(from[i], F_DUPFD_CLOEXEC, 10)) < 0) _exit(1);
    for (int i = 0; i < 6; ++i)
        if ((i < 3 ? dup2(moved[i], i) : dup3(moved[i], i, O_CLOEXEC)) < 0) _exit(1);
    close_from(6, k.highest);

    // 2. Orphans of the bot's tree come here; a group of its own, so Ctrl-C at the terminal
    //    reaches the caller only. Every signal back to its default, ignored ones too (a bot sees
    //    SIGPIPE as any program does); the keeper keeps every signal blocked, the bot starts with
    //    none blocked.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    setpgid(0, 0);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction sa {};
        sa.sa_handler = SIG_DFL;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);  // refused for SIGKILL and SIGSTOP, which are default
    }
    if (k.niceness > 0) setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) + k.niceness);
    pollfd gone{CONTROL_FD, POLLIN, 0};
    if (poll(&gone, 1, 0) > 0) _exit(0);  // the runner stopped, or ended, already
    if (fchdir(FOLDER_FD) != 0) {
        tell(CANNOT_ENTER, errno);
        _exit(1);
    }
    close(FOLDER_FD);
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    const int ended_fd = signalfd(-1, &child, SFD_CLOEXEC | SFD_NONBLOCK);

    // 3. The bot, in a group of its own, killed if the keeper is.
    const pid_t bot = vfork();
    if (bot == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvp(k.args[0], k.args);
        static const char msg[] = "arena: cannot start the bot program\n";
        ssize_t ignored = write(2, msg, sizeof msg - 1);
        (void)ignored;
        _exit(127);
    }
    if (bot < 0) {
        tell(CANNOT_START, errno);
        _exit(1);
    }
    tell(BOT_STARTED, bot);

    // 4. Until the bot ends (seen, not reaped), the runner asks, or the runner is gone; orphans
    //    that end meanwhile are reaped.
    for (;;) {
        siginfo_t info;
        info.si_pid = 0;
        bool bot_ended = false;
        while (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
            if (info.si_pid == bot) {
                bot_ended = true;
                break;
            }
            waitpid(info.si_pid, nullptr, 0);
            info.si_pid = 0;
        }
        if (bot_ended) break;
        pollfd fds[2] = {{CONTROL_FD, POLLIN, 0}, {ended_fd, POLLIN, 0}};
        if (poll(fds, ended_fd >= 0 ? 2 : 1, ended_fd >= 0 ? -1 : 10) > 0 && fds[0].revents != 0)
            break;
        signalfd_siginfo si;
        while (ended_fd >= 0 && read(ended_fd, &si, sizeof si) > 0) {
        }
    }
    tell(BOT_ENDED, end_all(bot));
    _exit(0);
}

// --- The runner's side ------------------------------------------------------------------------

// A whole word of the keeper: 1, none yet (a descriptor without O_NONBLOCK waits for one): 0,
// the keeper gone: -1.
int hear(int fd, keeper_word *w) {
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
    // 1. Everything the keeper needs is made before fork, where it may only make
    //    async-signal-safe calls. Descriptors are close-on-exec, so bots started at the same time
    //    by other threads never inherit each other's pipes.
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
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
    const long open_max = sysconf(_SC_OPEN_MAX);
    const int highest = open_max > 0 && open_max < (1 << 20) ? static_cast<int>(open_max) : 65536;
    const keeper_setup k{args.data(), in_fd,  out[1],   err[1], control[0],
                         words[1],    dir_fd, niceness, highest};

    // No handler of the caller's may run in the keeper before it puts every signal back to its
    // default: signals are blocked across fork.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const auto t0 = clock_type::now();
    const pid_t keeper_pid = fork();
    if (keeper_pid == 0) keeper(k);
    const int fork_errno = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    for (int *fd : {&in_fd, &out[1], &err[1], &control[0], &words[1]}) {
        close(*fd);
        *fd = -1;
    }
    if (keeper_pid < 0) {
        close_all();
        return harness_reply(std::string("cannot start a process for a bot: ") +
                             strerror(fork_errno));
    }
    auto reap_keeper = [&] {
        while (waitpid(keeper_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    };

    // 2. The keeper's first word: the bot runs, or why not.
    keeper_word w;
    if (hear(words[0], &w) != 1 || w.what != BOT_STARTED) {
        const bool heard = w.what != 0;
        close(control[1]);
        control[1] = -1;
        reap_keeper();
        close_all();
        if (!heard) return harness_reply("the keeper of a bot in " + dir.string() + " ended");
        return harness_reply(w.what == CANNOT_ENTER
                                 ? "cannot enter " + dir.string() + ": " + strerror(w.value)
                                 : std::string("cannot start a process for a bot: ") +
                                       strerror(w.value));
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
            lost = heard < 0 || w.what != BOT_ENDED;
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
        lost = hear(words[0], &w) != 1 || w.what != BOT_ENDED;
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
