// The bot runner as every caller uses it: a bot gets its three standard streams and no other
// descriptor of the caller, a clean signal state and a bounded log; nothing it started outlives
// its answer or the program that started it. The question's files are never reached through a
// link, and a fault of ours is never the bot's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "match/ask_bot.h"
#include "match/bot_protocol.h"
#include "match/bot_runner.h"
#include "match/game.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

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
    // The bot is found ended, not sleeping on. It is the child of the keeper between the runner
    // and it, which the kill handed to this process: that one is reaped here.
    const bool gone = wait_until(
        [&] {
            while (waitpid(-1, &status, WNOHANG) > 0) {
            }
            return kill(bot, 0) != 0 && errno == ESRCH;
        },
        10);
    if (!gone) kill(bot, SIGKILL);
    EXPECT_TRUE(gone) << "the bot " << bot << " outlived the program that started it";
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The processes whose arguments hold `marker`.
std::vector<pid_t> processes_with(const std::string &marker) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string args = read_file(e.path() / "cmdline");
        std::replace(args.begin(), args.end(), '\0', ' ');
        if (args.find(marker) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

// A bot that leaves two sleepers behind outside its process group: one in a session of its own,
// one under timeout (which makes a group of its own); each tells when it has moved, and the bot
// waits for that. Then it answers, or sleeps until it is killed with its caller. $1 is the
// sleepers' marker, $2 "answer" or "wait".
const char *LEAVES_SLEEPERS = R"(moved='echo > "$0.moved"; exec sleep "$0"'
setsid sh -c "$moved" "3007.$1" &
timeout 600 sh -c "$moved" "3009.$1" &
until [ -e "3007.$1.moved" ] && [ -e "3009.$1.moved" ]; do sleep 0.01; done
if [ "$2" = answer ]; then echo a1; exit 0; fi
exec sleep 600
)";

TEST(BotRunner, NothingABotStartedOutlivesIt) {
    const struct {
        const char *name;
        const char *mode;
        bool kill_caller;  // else the bot answers and ends
    } cases[] = {
        {"after its answer", "answer", false},
        {"after its caller is killed", "wait", true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir t;
        write_file(t / "bot.sh", LEAVES_SLEEPERS);
        const std::string marker = std::to_string(getpid()) + std::to_string(++n);
        const std::vector<std::string> argv = {"/bin/sh", (t / "bot.sh").string(), marker, c.mode};
        if (!c.kill_caller) {
            std::atomic<bool> stop{false};
            const match::bot_reply r = match::run_bot(argv, t.path(), 20, stop);
            EXPECT_EQ(r.kind, match::bot_reply::answered) << r.detail;
            EXPECT_EQ(r.line, "a1");
        } else {
            const pid_t program = fork();
            ASSERT_GE(program, 0);
            if (program == 0) {
                std::atomic<bool> stop{false};
                std::thread runner([&] { match::run_bot(argv, t.path(), 120, stop); });
                runner.join();
                _exit(0);
            }
            // Both sleepers and the timeout between run before the caller is killed.
            EXPECT_TRUE(wait_until([&] { return processes_with("." + marker).size() >= 3; }, 20));
            kill(program, SIGKILL);
            int status = 0;
            ASSERT_EQ(waitpid(program, &status, 0), program);
        }
        const bool gone = wait_until([&] { return processes_with("." + marker).empty(); }, 10);
        EXPECT_TRUE(gone) << processes_with("." + marker).size() << " processes outlived the bot";
        for (pid_t p : processes_with("." + marker)) kill(p, SIGKILL);
    }
}

// playserver blocks SIGINT and SIGTERM on its threads, and a program may ignore SIGPIPE: a bot
// must not inherit either, or its own timeout never fires.
TEST(BotRunner, ABotStartsWithNoSignalBlockedOrIgnored) {
    temp_dir t;
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    match::bot_reply r;
    std::thread caller([&] {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGINT);
        sigaddset(&blocked, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        std::atomic<bool> stop{false};
        // sed, not a shell: a shell may clear its mask itself.
        r = match::run_bot(
            {"/bin/sed", "-n", "/^SigBlk/h; /^SigIgn/{H; x; s/\\n/ /; p}", "/proc/self/status"},
            t.path(), 20, stop);
    });
    caller.join();
    sigaction(SIGPIPE, &before, nullptr);
    EXPECT_EQ(r.kind, match::bot_reply::answered) << r.detail;
    EXPECT_EQ(r.line, "SigBlk:\t0000000000000000 SigIgn:\t0000000000000000");
}

TEST(BotRunner, StandardErrorKeepsItsHeadAndItsTail) {
    temp_dir t;
    std::atomic<bool> stop{false};
    const match::bot_reply r = match::run_bot(
        {"/bin/sh", "-c",
         "head -c 3000000 /dev/zero | tr '\\0' e >&2; echo >&2; echo last words >&2; echo a1"},
        t.path(), 60, stop);
    EXPECT_EQ(r.kind, match::bot_reply::answered) << r.detail;
    EXPECT_EQ(r.stderr_line, "last words");
    const std::string log = read_file(t / "stderr.log");
    const size_t written = 3000000 + 1 + 11;
    const size_t cut = written - match::STDERR_HEAD - match::STDERR_TAIL;
    const std::string mark = "\n[... " + std::to_string(cut) + " bytes left out ...]\n";
    ASSERT_LE(log.size(), match::STDERR_HEAD + mark.size() + match::STDERR_TAIL);
    EXPECT_EQ(log.substr(0, match::STDERR_HEAD), std::string(match::STDERR_HEAD, 'e'));
    EXPECT_EQ(log.substr(match::STDERR_HEAD, mark.size()), mark);
    const std::string tail = log.substr(std::min(log.size(), match::STDERR_HEAD + mark.size()));
    EXPECT_EQ(tail.size(), match::STDERR_TAIL);
    EXPECT_EQ(tail.substr(tail.size() - 13), "e\nlast words\n");
}

// A bot that answers and does not end holds no slot until its time is up: it is stopped soon
// after its answer, which still counts, and its time counts up to the answer.
TEST(BotRunner, ABotThatLingersAfterItsAnswerIsStoppedSoon) {
    const struct {
        const char *name;
        const char *script;
    } cases[] = {
        {"sleeps on", "echo a1; exec sleep 30"},
        {"writes on standard error", "echo a1; while :; do echo more >&2; done"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir t;
        std::atomic<bool> stop{false};
        const auto t0 = std::chrono::steady_clock::now();
        const match::bot_reply r = match::run_bot({"/bin/sh", "-c", c.script}, t.path(), 20, stop);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(r.kind, match::bot_reply::answered) << r.detail;
        EXPECT_EQ(r.line, "a1");
        EXPECT_FALSE(match::reply_fault(r, 0, "1w")) << r.detail;
        EXPECT_LT(wall, 5.0);
        EXPECT_LT(r.seconds, 1.0);
    }
}

// --- The question's files ------------------------------------------------------------------

match::bot_request question(const temp_dir &t, const fs::path &dir) {
    match::bot_request q;
    q.command = {"/bin/sh", "-c", "echo said >&2; echo a1"};
    q.base = t.path();
    q.dir = dir;
    q.record = match::request_text({}, "1w");
    q.tcmove = 5;
    q.margin = 1;
    return q;
}

TEST(BotFiles, ALinkWhereOurFileOrFolderShouldBeIsRefused) {
    const struct {
        const char *name;
        const char *link;  // planted below the test's folder
        bool to_folder;    // to a folder elsewhere, else to a file elsewhere
    } cases[] = {
        {"the bot's folder", "bot", true},
        {"the record", "bot/record.txt", false},
        {"the game state", "bot/gamestate.txt", false},
        {"the standard error log", "bot/stderr.log", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir t;
        fs::create_directory(t / "elsewhere");
        write_file(t / "outside.txt", "untouched\n");
        if (std::string(c.link) != "bot") fs::create_directory(t / "bot");
        fs::create_symlink(c.to_folder ? t / "elsewhere" : t / "outside.txt", t / c.link);
        const match::bot_reply r = match::ask_bot(question(t, t / "bot"));
        EXPECT_EQ(r.kind, match::bot_reply::harness_fault) << r.detail;
        EXPECT_NE(r.detail.find((t / c.link).string()), std::string::npos) << r.detail;
        EXPECT_FALSE(match::reply_fault(r, 0, "1w"));
        EXPECT_EQ(read_file(t / "outside.txt"), "untouched\n");
        EXPECT_TRUE(fs::is_empty(t / "elsewhere"));
    }
}

// The folder of a bot cannot be made (a file stands on its path): no bot is at fault, whether it
// is asked alone or in a whole game.
TEST(BotFiles, AFolderThatCannotBeMadeIsAFaultOfOurs) {
    temp_dir t;
    write_file(t / "file", "x\n");
    const match::bot_reply r = match::ask_bot(question(t, t / "file" / "bot"));
    EXPECT_EQ(r.kind, match::bot_reply::harness_fault) << r.detail;
    EXPECT_NE(r.detail.find((t / "file").string()), std::string::npos) << r.detail;
    EXPECT_NE(r.detail.find(strerror(ENOTDIR)), std::string::npos) << r.detail;
    EXPECT_FALSE(match::reply_fault(r, 0, "1w"));

    match::game_setup g;
    g.command[0] = g.command[1] = {"/bin/sh", "-c", "echo a1"};
    g.base = t.path();
    g.work = t / "file" / "game-0001";
    g.tcmove = 5;
    g.margin = 1;
    const match::game_result game = match::play_bot_game(g);
    EXPECT_NE(game.harness_fault.find((t / "file").string()), std::string::npos)
        << game.harness_fault << " / " << game.detail;
    EXPECT_EQ(game.reason, match::end_reason::none) << game.detail;
    EXPECT_EQ(game.winner, -1);
}

// A file of ours that cannot be written whole (here: past the size the process may write) is a
// fault of ours, not a question the bot gets half of, nor a log that silently stops.
TEST(BotFiles, AFileNotWrittenWholeIsAFaultOfOurs) {
    const struct {
        const char *name;
        size_t record_bytes;  // of the question's record
        const char *script;
        const char *file;  // named in the detail
    } cases[] = {
        {"the record", 100, "echo a1", "record.txt"},
        {"the standard error log", 3, "head -c 100 /dev/zero | tr '\\0' e >&2; echo a1",
         "stderr.log"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir t;
        match::bot_request q = question(t, t / "bot");
        q.command = {"/bin/sh", "-c", c.script};
        q.record = std::string(c.record_bytes - 1, 'x') + "\n";
        struct rlimit before {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        struct rlimit small = before;
        small.rlim_cur = 16;
        struct sigaction ignore {};
        struct sigaction was {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &was);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const match::bot_reply r = match::ask_bot(q);
        setrlimit(RLIMIT_FSIZE, &before);
        sigaction(SIGXFSZ, &was, nullptr);
        EXPECT_EQ(r.kind, match::bot_reply::harness_fault) << r.detail;
        EXPECT_NE(r.detail.find((t / "bot" / c.file).string() + ": " + strerror(EFBIG)),
                  std::string::npos)
            << r.detail;
        EXPECT_FALSE(match::reply_fault(r, 0, "1w"));
    }
}

// A bot asked in a scratch folder of its own (as the hint and the analysis ask seeker): it runs in
// the folder made below the one given, the file it leaves is read back, and nothing is left.
TEST(BotFiles, AskedInAScratchFolderThatIsRemovedAfter) {
    const struct {
        const char *name;
        const char *dir;     // the bot's folder within the scratch folder
        const char *script;  // the bot
        bool kept;           // it leaves the file asked for
    } cases[] = {
        {"in the scratch folder itself", "", "pwd > log.txt; echo a1", true},
        {"in a folder within it", "bot", "pwd > log.txt; echo a1", true},
        {"no file left", "", "echo a1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir t;
        fs::create_directory(t / "scratch");
        match::bot_request q = question(t, c.dir);
        q.command = {"/bin/sh", "-c", c.script};
        const match::scratch_answer a =
            match::ask_bot_in_scratch(q, t / "scratch", "job", "log.txt");
        ASSERT_TRUE(a.made);
        EXPECT_EQ(a.reply.kind, match::bot_reply::answered) << a.reply.detail;
        EXPECT_EQ(a.reply.line, "a1");
        if (c.kept) {
            const fs::path ran = a.kept.substr(0, a.kept.find('\n'));
            const fs::path scratch = *c.dir ? ran.parent_path() : ran;
            EXPECT_EQ(scratch.parent_path(), t / "scratch") << a.kept;
            EXPECT_TRUE(scratch.filename().string().starts_with("job-")) << a.kept;
            EXPECT_EQ(*c.dir ? ran.filename() : fs::path(), fs::path(c.dir)) << a.kept;
        } else {
            EXPECT_EQ(a.kept, "");
        }
        EXPECT_TRUE(fs::is_empty(t / "scratch"));
    }
    // No folder to make it in: the bot is not asked.
    temp_dir t;
    match::bot_request q = question(t, "");
    q.command = {"/bin/sh", "-c", "touch " + (t / "asked").string() + "; echo a1"};
    EXPECT_FALSE(match::ask_bot_in_scratch(q, t / "missing", "job", "log.txt").made);
    EXPECT_FALSE(fs::exists(t / "asked"));
}

// A program that cannot be run is still the bot's fault, as a typo in its command is.
TEST(BotFiles, AProgramThatCannotBeRunIsTheBotsFault) {
    temp_dir t;
    match::bot_request q = question(t, t / "bot");
    q.command = {(t / "no-such-bot").string()};
    const match::bot_reply r = match::ask_bot(q);
    EXPECT_EQ(r.kind, match::bot_reply::crash) << r.detail;
    EXPECT_EQ(r.detail, "exit status 127");
    EXPECT_TRUE(match::reply_fault(r, 0, "1w"));
}

}  // namespace
