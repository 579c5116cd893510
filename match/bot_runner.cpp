#include "match/bot_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "match/bot_protocol.h"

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

// A descriptor that becomes readable when the process ends, or -1 where the kernel has none.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

bool has_ended(pid_t pid) {
    siginfo_t info;
    info.si_pid = 0;
    // WNOWAIT leaves the process a zombie: its group id stays reserved until it is reaped, so
    // the group can still be signalled safely.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Stops whatever is left of the process group, then reaps the bot.
int finish(pid_t pid) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);  // in case it never got a group of its own
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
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

// The last line that is not blank among the bytes written to `file` from offset `from` on,
// without its line end; only the last few kilobytes are read.
std::string last_line_from(const std::string &file, off_t from) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    const off_t end = lseek(fd, 0, SEEK_END);
    constexpr off_t TAIL = 4096;
    const off_t start = std::max(from, end - TAIL);
    std::string text;
    if (end > start) {
        text.resize(static_cast<size_t>(end - start));
        const ssize_t n = pread(fd, text.data(), text.size(), start);
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    close(fd);
    return last_text_line(std::move(text));
}

// Closes every descriptor from `first` on, in a child between vfork and exec. `highest` is the
// highest descriptor that may be open, found before vfork, for kernels without close_range.
void close_from(int first, int highest) {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0) return;
#endif
    for (int fd = first; fd <= highest; ++fd) close(fd);
}

// Starts args[0] in dir with the given standard input, output and error (stderr left as it is
// when err_fd < 0), in a process group of its own and niceness above the caller's; the child's
// pid, or -1.
//
// The bot gets its three standard streams and no other descriptor of the caller: not the pipes
// of bots that other threads start at the same time, not a server's connections (a bot holding
// a person's kept-alive connection would keep the page waiting after the server died). And it
// never outlives the caller: it is killed when the thread that started it ends (the kernel's
// parent-death signal is tied to that thread, and run_bot waits for its bot on it), so also when
// the whole program is killed.
//
// vfork, not fork: the child only sets itself up and runs exec, and a copy of the parent's memory
// (page tables of every thread, then a copy-on-write fault on each page the parent writes) costs
// a server full of threads far more than the bot's start. The child shares the parent's memory
// and stack until exec, so it runs only here, on plain values made before, and never returns
// from this function; and no handler of the parent's may run in it: signals are blocked across
// vfork, and the child puts caught signals back to their defaults (ignored ones stay ignored, as
// with fork) before it unblocks them.
__attribute__((noinline)) pid_t start_child(char *const *args, const char *dir, int in_fd,
                                            int out_fd, int err_fd, int niceness) {
    const volatile pid_t parent = getpid();  // volatile: read by the child, as highest below
    const long open_max = sysconf(_SC_OPEN_MAX);
    // volatile: kept in memory across vfork, where the child reads it (a register could be
    // clobbered by the child's calls before the parent reads it back).
    const volatile int highest =
        open_max > 0 && open_max < (1 << 20) ? static_cast<int>(open_max) : 65536;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = vfork();
    if (pid == 0) {
        for (int sig = 1; sig < NSIG; ++sig) {
            struct sigaction sa;
            if (sigaction(sig, nullptr, &sa) != 0) continue;
            if (sa.sa_handler == SIG_IGN || sa.sa_handler == SIG_DFL) continue;
            sa.sa_handler = SIG_DFL;
            sa.sa_flags = 0;
            sigaction(sig, &sa, nullptr);
        }
        // Killed with the caller; when the caller ended before this line, at once.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(126);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        // A group of its own: Ctrl-C at the terminal reaches arena only, and a timeout stops
        // everything the bot started.
        setpgid(0, 0);
        if (niceness > 0) setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) + niceness);
        if (chdir(dir) != 0) _exit(126);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        if (err_fd >= 0) dup2(err_fd, 2);
        close_from(3, highest);
        execvp(args[0], args);
        static const char msg[] = "arena: cannot start the bot program\n";
        ssize_t ignored = write(2, msg, sizeof msg - 1);
        (void)ignored;
        _exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return pid;
}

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

bot_reply run_bot(const std::vector<std::string> &argv, const fs::path &dir, double limit_s,
                  const std::atomic<bool> &stop, int niceness) {
    bot_reply r;
    // 1. Everything the child needs is made before fork: between fork and exec it may only
    //    make async-signal-safe calls. Descriptors are close-on-exec, so bots started at the
    //    same time by other games never inherit each other's pipes.
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const std::string dir_text = dir.string();
    const std::string err_path = (dir / "stderr.log").string();
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        r.kind = bot_reply::crash;
        r.detail = std::string("cannot make a pipe: ") + strerror(errno);
        return r;
    }
    const int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const off_t err_start = err_fd >= 0 ? lseek(err_fd, 0, SEEK_END) : 0;  // earlier runs' lines

    const auto t0 = clock_type::now();
    const pid_t pid = start_child(args.data(), dir_text.c_str(), in_fd, out[1], err_fd, niceness);
    close(out[1]);
    if (in_fd >= 0) close(in_fd);
    if (err_fd >= 0) close(err_fd);
    if (pid < 0) {
        close(out[0]);
        r.kind = bot_reply::crash;
        r.detail = std::string("cannot start a process: ") + strerror(errno);
        return r;
    }
    setpgid(pid, pid);  // also here, so the group exists before any signal is sent to it
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    const int pidfd = open_pidfd(pid);

    // 2. Read the output until the bot ends, the time is up or the tournament stops.
    std::string output;
    bool eof = false, ended = false, timed_out = false, stopped = false;
    while (!ended) {
        if (stop.load()) {
            stopped = true;
            break;
        }
        const double left = limit_s - since(t0);
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd fds[2];
        int nfds = 0;
        if (!eof) fds[nfds++] = {out[0], POLLIN, 0};
        if (pidfd >= 0) fds[nfds++] = {pidfd, POLLIN, 0};
        // Without a process descriptor the end is noticed by looking every few milliseconds.
        const int slice = pidfd >= 0 ? 100 : (eof ? 5 : 20);
        const int wait_ms = std::max(1, std::min(slice, static_cast<int>(left * 1000) + 1));
        poll(fds, static_cast<nfds_t>(nfds), wait_ms);
        if (!eof) read_some(out[0], &output, &eof);
        ended = has_ended(pid);
    }
    if (!eof) read_some(out[0], &output, &eof);  // what the bot wrote just before it ended
    const int status = finish(pid);
    const double seconds = since(t0);
    close(out[0]);
    if (pidfd >= 0) close(pidfd);
    run_end end;
    end.stopped = stopped;
    end.timed_out = timed_out;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    end.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    end.seconds = seconds;
    end.stderr_line = last_line_from(err_path, std::max<off_t>(err_start, 0));
    // 3. The first line is the answer.
    return reply_of(output, end);
}

}  // namespace match
