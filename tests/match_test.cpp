// The bot runner as every caller uses it: a bot gets its three standard streams and no other
// descriptor of the caller, and it never outlives the program that started it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "match/bot_runner.h"
#include "tests/support/run.h"

namespace {

using testing_support::read_file;
using testing_support::temp_dir;

// Waits (bounded) until `pred` holds.
template <class Pred>
bool wait_until(Pred pred, double limit_s) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_s);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(BotRunner, ABotHoldsOnlyItsStandardStreams) {
    temp_dir t;
    // Descriptors a program may hold without close-on-exec: a pipe and a socket.
    int p[2], s[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
    std::atomic<bool> stop{false};
    const match::bot_reply r = match::run_bot({BOTS_FD_BOT_PATH}, t.path(), 10, stop);
    EXPECT_EQ(r.kind, match::bot_reply::no_answer) << r.detail;
    EXPECT_EQ(read_file(t / "fds.txt"), "0\n1\n2\n");
    for (int fd : {p[0], p[1], s[0], s[1]}) close(fd);
}

// The bot is started from a thread of the program, as arena's and playserver's are; the program
// is killed while the bot sleeps, and the bot goes with it.
TEST(BotRunner, ABotDiesWithTheProgramThatStartedIt) {
    temp_dir t;
    // Orphans come to this process instead of the system's first one, so the test can see
    // whether the bot ended (and reap it).
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        std::atomic<bool> stop{false};
        std::thread runner([&] {
            match::run_bot(
                {"/bin/sh", "-c", "echo $$ > pid.tmp && mv pid.tmp pid.txt && exec sleep 60"},
                t.path(), 120, stop);
        });
        runner.join();
        _exit(0);
    }
    ASSERT_TRUE(wait_until([&] { return !read_file(t / "pid.txt").empty(); }, 20));
    const pid_t bot = std::stoi(read_file(t / "pid.txt"));
    ASSERT_GT(bot, 0);
    ASSERT_EQ(kill(bot, 0), 0);  // the bot sleeps

    kill(program, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    // The bot, now this process's child, is found ended (killed), not sleeping on.
    pid_t reaped = 0;
    const bool gone = wait_until(
        [&] {
            reaped = waitpid(bot, &status, WNOHANG);
            return reaped == bot;
        },
        10);
    if (!gone) kill(bot, SIGKILL), waitpid(bot, &status, 0);
    EXPECT_TRUE(gone) << "the bot " << bot << " outlived the program that started it";
    if (gone) {
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
