// The keeper: the small program that stands between the bot runner and a bot. The runner starts
// it for each answer (posix_spawn: no copy of the runner's memory, whatever its size or its
// threads), and it starts the bot and ends everything the bot started. It is a child subreaper, so
// every orphan of the bot's tree is reparented to it whatever group or session it moved to
// (setsid, timeout), and it kills its children, reaps them and repeats until it has none: when the
// bot has ended, when the runner asks (time up, stopped, an answer given and the grace over) and
// when the runner is gone (the end of the control pipe: the calling program killed, even with
// SIGKILL).
//
//   keeper VERSION NICENESS BOT_PROGRAM BOT_ARGS...
//
// with the descriptors of match/keeper_protocol.h. It is started with every signal blocked and
// keeps them so; the bot starts with none blocked.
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

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "match/keeper_protocol.h"

namespace {

using namespace match::keeper;

void tell(int what, int value) {
    const word w{what, value};
    while (write(WORDS_FD, &w, sizeof w) < 0 && errno == EINTR) {
    }
}

void say(const char *text) {
    ssize_t ignored = write(2, text, strlen(text));
    (void)ignored;
}

// Closes every descriptor from `first` on.
void close_from(int first) {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0) return;
#endif
    const long open_max = sysconf(_SC_OPEN_MAX);
    const int highest = open_max > 0 && open_max < (1 << 20) ? static_cast<int>(open_max) : 65536;
    for (int fd = first; fd <= highest; ++fd) close(fd);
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

// Puts the action of sig back to its default, also for the two signals that the C library keeps
// for its threads: posix_spawn leaves those ignored in the new process, and sigaction refuses
// them. The kernel's record of an action all zero is the default, with no flag and nothing
// blocked, whatever the record's layout. Refused for SIGKILL and SIGSTOP, which are default.
void default_action(int sig) {
    const unsigned long all_zero[8] = {};
    syscall(SYS_rt_sigaction, sig, all_zero, nullptr, (NSIG - 1) / 8);
}

// Whether the keeper has the descriptors it was promised: a pipe to read at CONTROL_FD, one to
// write at WORDS_FD and a folder at FOLDER_FD.
bool has_descriptors() {
    const int want[3][2] = {{CONTROL_FD, O_RDONLY}, {WORDS_FD, O_WRONLY}, {FOLDER_FD, -1}};
    for (const auto &w : want) {
        const int flags = fcntl(w[0], F_GETFL);
        if (flags < 0 || (w[1] >= 0 && (flags & O_ACCMODE) != w[1])) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    // 1. Started as the runner of this build starts it, or not at all: by hand, or by a runner of
    //    another build, it says so and ends.
    char *end = nullptr;
    const long niceness = argc >= 4 ? std::strtol(argv[2], &end, 10) : 0;
    if (argc < 4 || std::strcmp(argv[1], VERSION) != 0 || end == argv[2] || *end != '\0' ||
        !has_descriptors()) {
        struct stat st {};
        if (fstat(WORDS_FD, &st) == 0 && S_ISFIFO(st.st_mode)) tell(WRONG_USE, 0);
        say("keeper: started by the bot runner of its own build only (keeper ");
        say(VERSION);
        say(" NICENESS PROGRAM ARGS..., with its descriptors)\n");
        _exit(2);
    }

    // 2. Its descriptors and no other: posix_spawn closes only what is close-on-exec, and a
    //    caller's library may have opened one without. Its own descriptors past the standard
    //    streams are not the bot's.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    close_from(FIRST_FREE_FD);
    for (int fd : {CONTROL_FD, WORDS_FD, FOLDER_FD}) fcntl(fd, F_SETFD, FD_CLOEXEC);

    // 3. Orphans of the bot's tree come here; a group of its own, so Ctrl-C at the terminal
    //    reaches the caller only. Every signal back to its default, ignored ones too (a bot sees
    //    SIGPIPE as any program does); the keeper keeps every signal blocked, the bot starts with
    //    none blocked.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    setpgid(0, 0);
    for (int sig = 1; sig < NSIG; ++sig) default_action(sig);
    if (niceness > 0)
        setpriority(PRIO_PROCESS, 0,
                    getpriority(PRIO_PROCESS, 0) + static_cast<int>(niceness > 40 ? 40 : niceness));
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

    // 4. The bot, in a group of its own, killed if the keeper is.
    char **args = argv + 3;
    const pid_t bot = vfork();
    if (bot == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvp(args[0], args);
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

    // 5. Until the bot ends (seen, not reaped), the runner asks, or the runner is gone; orphans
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
    _exit(0);  // nothing to flush, and no exit handler of a library runs here
}
