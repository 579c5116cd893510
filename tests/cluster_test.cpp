// arena on a Dask cluster: the pair task's line format, and whole tournaments on a loopback
// cluster (a scheduler and two one-thread workers started here) against the same tournament run
// locally, with a worker killed, the scheduler stopped and resumed, and bots the workers lack.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arena/pair_task.h"
#include "arena/pairs.h"
#include "arena/results_file.h"
#include "arena/returned_result.h"
#include "match/game.h"
#include "notation/record.h"
#include "tests/support/archived.h"
#include "tests/support/run.h"

// Checks that the one-line text carrying a pair of games survives a round trip, that a returned
// result is accepted when a replay of its record agrees, and that a tournament spread over Dask
// workers yields the games of a local run. The process class forks children into their own groups
// and reaps them, and loopback_cluster owns a scheduler and workers built from it. ClusterTest
// plays the local tournament once per suite, and the tests compare CSV rows and record files with
// it. In the cluster tests the temporary folder is declared first, then the cluster, then arena,
// so that destruction stops the processes before their folder goes.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

// The three paths are fixed when the tests are built. SetUp looks for the two Dask programs at run
// time and skips the cluster tests where either cannot be executed.
const std::string ARENA = BOTS_ARENA_PATH;
const std::string DASK_SCHEDULER = BOTS_DASK_SCHEDULER;
const std::string DASK_WORKER = BOTS_DASK_WORKER;

// --- The pair task's line ------------------------------------------------------------------

// Every byte a bot could print, blanks, the escape character and the text marker.
std::string awkward_text() {
    // The literal already holds something that looks like an escape, and it ends in a lone percent
    // sign that the loop follows with byte 0. A writer that left percent signs as they are would
    // not get this text back. Its 11 characters and the 256 bytes make 267.
    std::string s = "a b%20=c\t\n%";
    // The counter is an int because a char could never reach 256, so the loop would not end. Byte
    // 0 is appended like the rest, hence code that treats the text as a C string would cut it
    // short.
    for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
    return s;
}

// The values are picked to break a careless writer: a path with a blank, an empty argument, a
// comma in a name and a margin with no exact binary form. The seed is 2^32 - 1, too large for a
// signed 32-bit number. Black's book setup and the first bot's tcmove stay unset, so defaults have
// to come back too.
match::game_setup some_setup(int number) {
    match::game_setup g;
    g.number = number;
    g.command[0] = {"/opt/bots/seeker", "-d", "3", "-r", "{seed}"};
    g.command[1] = {"/opt/my bots/roller", "", awkward_text()};
    g.name[0] = "seeker";
    g.name[1] = "roller, b";
    g.book_setup[0] = "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ca2 Db2 Hc2 Md2 Ee2 Hf2 Dg2 Ch2";
    g.seed = 4294967295u;
    g.tcmove = 7;
    g.bot_tcmove[1] = 12;
    g.margin = 0.1;
    g.max_turns = 41;
    g.base = "/home/someone/the bots";
    g.work = "/tmp/t/game-0003";
    return g;
}

match::game_result some_result(int number) {
    match::game_result r;
    r.number = number;
    r.winner = -1;
    r.reason = match::end_reason::crash;
    r.detail = "2w: killed by signal 11; stderr: \"x\"";
    r.fault_stderr = awkward_text();
    r.harness_fault = "cannot make /tmp/t/game-0003/white: " + awkward_text();
    r.turns = 3;
    r.seconds[0] = 1.0 / 3;
    r.seconds[1] = 1e-300;
    r.record = {"1w Ra1 Rb1", "1b ra8", "2w Ra1n Rb1n"};
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 7; ++t) r.final_position.bd[c][t] = ~0ull - 977 * (7 * c + t);
    r.final_position.signature = 0x8000000000000001ull;
    r.final_position.ply = 3;
    r.final_position.steps = 2;
    r.final_position.last_move.steps = 4;
    for (int s = 0; s < 4; ++s) {
        step_t &st = r.final_position.last_move.list[s];
        st.fsq = s * 9 - 1, st.tsq = 63 - s, st.typ = s + 1, st.col = s % 2 - 1 + (s == 3);
    }
    return r;
}

// The margin is compared with ==, as the text has to give back the very same double. The stop
// pointer is left out, since an address means nothing in another process.
bool same_setup(const match::game_setup &a, const match::game_setup &b) {
    return a.number == b.number && a.command[0] == b.command[0] && a.command[1] == b.command[1] &&
           a.name[0] == b.name[0] && a.name[1] == b.name[1] && a.book_setup[0] == b.book_setup[0] &&
           a.book_setup[1] == b.book_setup[1] && a.seed == b.seed && a.tcmove == b.tcmove &&
           a.bot_tcmove[0] == b.bot_tcmove[0] && a.bot_tcmove[1] == b.bot_tcmove[1] &&
           a.margin == b.margin && a.max_turns == b.max_turns && a.base == b.base &&
           a.work == b.work;
}

bool same_result(const match::game_result &a, const match::game_result &b) {
    const position &p = a.final_position, &q = b.final_position;
    bool same_steps = p.last_move.steps == q.last_move.steps;
    for (int s = 0; s < 4; ++s)
        same_steps = same_steps && memcmp(&p.last_move.list[s], &q.last_move.list[s], 4) == 0;
    return a.number == b.number && a.stopped == b.stopped && a.winner == b.winner &&
           a.reason == b.reason && a.detail == b.detail && a.fault_stderr == b.fault_stderr &&
           a.harness_fault == b.harness_fault && a.turns == b.turns &&
           a.seconds[0] == b.seconds[0] && a.seconds[1] == b.seconds[1] && a.record == b.record &&
           memcmp(p.bd, q.bd, sizeof p.bd) == 0 && p.signature == q.signature && p.ply == q.ply &&
           p.steps == q.steps && same_steps;
}

// For one game and for two, the setups and results are written to a line, read back and compared.
// The sizes are asserted before the loop indexes both lists.
TEST(PairTask, EveryFieldComesBackAsItWent) {
    // A pair, and the half of one still to play.
    for (const std::vector<int> &numbers : {std::vector<int>{5, 6}, std::vector<int>{8}}) {
        std::vector<match::game_setup> setups;
        std::vector<match::game_result> results;
        for (int n : numbers) setups.push_back(some_setup(n)), results.push_back(some_result(n));
        // The last result gets the other outcomes: stopped, a winner, another reason and no record
        // at all. With games 5 and 6, a result of three record lines is followed by an empty one,
        // so a wrong list length would shift what is read after it. With game 8 alone, the empty
        // record is the whole case.
        results.back().stopped = true;
        results.back().winner = 1;
        results.back().reason = match::end_reason::max_turns;
        results.back().record.clear();

        const std::string task = arena::write_pair_task(setups);
        const std::string result = arena::write_pair_result(results);
        // One line of printable ASCII, whatever the bots printed.
        for (const std::string &line : {task, result})
            EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) {
                // The test holds whether char is signed or not: bytes from 128 up are then either
                // negative or above 126, and both fail. A newline fails as well, which keeps the
                // text to one line.
                return c >= 32 && c < 127;
            })) << line;

        std::vector<match::game_setup> setups_back;
        std::vector<match::game_result> results_back;
        std::string error;
        ASSERT_TRUE(arena::read_pair_task(task, &setups_back, &error)) << error;
        ASSERT_TRUE(arena::read_pair_result(result, &results_back, &error)) << error;
        ASSERT_EQ(setups_back.size(), setups.size());
        ASSERT_EQ(results_back.size(), results.size());
        for (size_t i = 0; i < setups.size(); ++i) {
            EXPECT_TRUE(same_setup(setups[i], setups_back[i])) << "setup " << i;
            EXPECT_TRUE(same_result(results[i], results_back[i])) << "result " << i;
        }
    }
}

// Each record line's time comes back as it went; a line with more times than record lines is
// refused.
TEST(PairTask, EachMovesTimeComesBackAsItWent) {
    match::game_result sent = some_result(4);
    sent.move_seconds = {0, 1.0 / 3, 2.5};
    std::vector<match::game_result> got;
    std::string error;
    ASSERT_TRUE(arena::read_pair_result(arena::write_pair_result({sent}), &got, &error)) << error;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].move_seconds, sent.move_seconds);
    sent.move_seconds.push_back(1);
    EXPECT_FALSE(arena::read_pair_result(arena::write_pair_result({sent}), &got, &error));
    EXPECT_NE(error.find("bad number \"4\""), std::string::npos) << error;
}

TEST(PairTask, ALineThatIsNoPairTaskIsRefused) {
    const std::string task = arena::write_pair_task({some_setup(1), some_setup(2)});
    const std::string result = arena::write_pair_result({some_result(1)});
    const size_t format_end = task.find(' ', task.find(' ') + 1);
    struct bad_case {
        const char *name;
        std::string task_line, result_line;
        const char *error;
    } cases[] = {
        {"empty", "", "", "not a pair-"},
        {"each other's", result, task, "not a pair-"},
        {"another format", "pair-task 99" + task.substr(format_end),
         "pair-result 99" + result.substr(result.find(' ', result.find(' ') + 1)), "format 99"},
        {"cut short", task.substr(0, task.size() / 2), result.substr(0, result.size() / 2), ""},
        {"a word too many", task + " 1", result + " 1", "left over"},
        {"a broken escape", task + "%4", result + "%4", "bad"},
        {"a letter for a number", "pair-task 2 x", "pair-result 2 x", "bad number"},
        {"no games", "pair-task 2 0", "pair-result 2 0", "bad number"},
    };
    for (const auto &c : cases) {
        std::vector<match::game_setup> setups;
        std::vector<match::game_result> results;
        std::string error;
        EXPECT_FALSE(arena::read_pair_task(c.task_line, &setups, &error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        error.clear();
        EXPECT_FALSE(arena::read_pair_result(c.result_line, &results, &error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
    std::vector<match::game_result> results;
    std::string error;
    std::string unknown_end = result;
    unknown_end.replace(unknown_end.find("=crash"), 6, "=stalemate");
    EXPECT_FALSE(arena::read_pair_result(unknown_end, &results, &error));
    EXPECT_NE(error.find("stalemate"), std::string::npos) << error;
}

// The coordinator replays every returned record: a result is taken only when the referee agrees
// with it, and then with the referee's winner, reason, turns and final position.
TEST(ReturnedResult, TakenOnlyWhenTheRecordAgrees) {
    temp_dir t;
    std::atomic<bool> stop{false};
    match::game_setup g;
    g.number = 1;
    for (int side = 0; side < 2; ++side)
        g.command[side] = {testing_support::roller_path(), "-b", "-r", "{seed}"};
    g.seed = 5;
    g.max_turns = 9;
    g.work = t / "game";
    g.stop = &stop;
    const match::game_result played = match::play_bot_game(g);
    ASSERT_EQ(played.reason, match::end_reason::max_turns);
    ASSERT_EQ(played.record.size(), 11u);

    match::game_result taken = played;
    taken.final_position = position{};
    EXPECT_EQ(arena::judge_returned_result(g, &taken), "");
    EXPECT_EQ(taken.winner, -1);
    EXPECT_EQ(
        memcmp(taken.final_position.bd, played.final_position.bd, sizeof played.final_position.bd),
        0);

    // White crashed at its fourth turn: the record stops where white's answer was due.
    match::game_result crashed = played;
    crashed.record.resize(8);
    crashed.move_seconds.resize(8);
    crashed.winner = 1, crashed.reason = match::end_reason::crash, crashed.turns = 6;
    EXPECT_EQ(arena::judge_returned_result(g, &crashed), "");

    const struct {
        const char *name;
        std::function<void(match::game_result &)> change;
        const char *why;
    } cases[] = {
        {"winner flipped", [](auto &r) { r.winner = 0; }, "says white wins by max-turns"},
        {"a crash made a draw", [](auto &r) { r.reason = match::end_reason::crash; },
         "says a draw by crash"},
        {"a turn more", [](auto &r) { r.turns = 10; }, "its record a draw by max-turns after 9"},
        {"seconds not a number", [](auto &r) { r.seconds[0] = NAN; }, "no number of seconds"},
        {"seconds -inf", [](auto &r) { r.seconds[1] = -INFINITY; }, "no number of seconds"},
        {"stopped", [](auto &r) { r.stopped = true; }, "stopped"},
        {"a move's time missing", [](auto &r) { r.move_seconds.pop_back(); },
         "10 move times for 11 record lines"},
        {"a move's time not a number", [](auto &r) { r.move_seconds[3] = NAN; },
         "a move's time that is no number"},
        {"a move changed", [](auto &r) { r.record[4] = "3w Ra1n Ra2n Ra3n Ra4n"; },
         "record line 5"},
        {"a move missing", [](auto &r) { r.record.erase(r.record.begin() + 5); },
         "record line 6 out of place"},
        {"a line after the end", [](auto &r) { r.record.push_back(r.record.back()); },
         "after the end"},
        {"the winner of a fault is the side whose answer was not due",
         [](auto &r) {
             r.record.resize(8);
             r.winner = 0, r.reason = match::end_reason::timeout, r.turns = 6;
         },
         "its record stops where white's answer was due"},
    };
    for (const auto &c : cases) {
        match::game_result r = played;
        c.change(r);
        const std::string why = arena::judge_returned_result(g, &r);
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
    // With a setup book, the setups must be the book's.
    match::game_setup booked = g;
    booked.book_setup[0] = "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2";
    match::game_result r = played;
    EXPECT_NE(arena::judge_returned_result(booked, &r).find("not the setup of the book"),
              std::string::npos);
}

// --- Processes ------------------------------------------------------------------------------

// A process in a process group of its own, its output in files; killed with its group when the
// test ends, however it ends.
class process {
public:
    // Starts argv[0] at once, with dir as its working folder and the entries of env laid over the
    // test's own environment. If the fork fails, pid_ stays -1: running() is then false and wait()
    // returns -1.
    process(const std::vector<std::string> &argv, const fs::path &dir, const fs::path &out,
            const fs::path &err, const std::map<std::string, std::string> &env = {}) {
        std::vector<std::string> env_words;
        for (char **e = environ; *e != nullptr; ++e) {
            const std::string word = *e;
            // Inherited variables that env names are dropped before the new values are added. With
            // two entries of one name, which of them counts would depend on the program reading
            // them.
            if (env.count(word.substr(0, word.find('='))) == 0) env_words.push_back(word);
        }
        for (const auto &[name, value] : env) env_words.push_back(name + "=" + value);
        // The arrays point into the strings of argv and env_words. Both must be complete by now,
        // since a later push_back could move the strings and leave the pointers dangling.
        std::vector<char *> args, envp;
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        for (const auto &e : env_words) envp.push_back(const_cast<char *>(e.c_str()));
        args.push_back(nullptr);
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // Set here and again in the parent, because either may run first. Whichever comes
            // first creates the group, so kill_all() finds it even right after construction. If
            // the parent's call comes after the exec it fails, but the child has made the group by
            // then.
            setpgid(0, 0);
            // Before the output files are opened and the program is started, so that relative
            // paths, such as a tournament's output folder or a bot script, are resolved in dir.
            if (chdir(dir.c_str()) != 0) _exit(126);
            if (!freopen("/dev/null", "r", stdin) || !freopen(out.c_str(), "w", stdout) ||
                !freopen(err.c_str(), "w", stderr))
                _exit(126);
            // execve does not search PATH, so argv[0] must be a usable path. A PATH given in env
            // affects what the started program looks up, not how it is found itself.
            execve(args[0], args.data(), envp.data());
            // _exit skips the exit handlers and stream buffers copied from the test process, which
            // exit() would run or write a second time. Status 127 marks a failed start, 126 a
            // failure before it.
            _exit(127);
        }
        setpgid(pid_, pid_);
    }
    ~process() { kill_all(); }
    process(const process &) = delete;
    process &operator=(const process &) = delete;

    pid_t pid() const { return pid_; }
    // Not a plain query: the first call after the child's end also reaps it, stores its status and
    // sets pid_ to -1. A death by signal is stored as 128 plus the signal, so SIGKILL, 9, reads
    // 137 and SIGINT, 2, reads 130.
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == 0) return true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return false;
    }
    // The exit status, waiting at most timeout_s seconds (then killed: 137).
    int wait(double timeout_s) {
        // Polls every 20 ms, so the end may be noticed that much late. After an earlier end or
        // kill it returns the stored status at once.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(static_cast<long>(timeout_s * 1000));
        while (running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Asked once more because the child may have ended during the last sleep. It then keeps
        // its real status instead of being counted as timed out.
        if (running()) {
            kill_all();
            return 137;
        }
        return status_;
    }
    // SIGKILL for the whole group: the process and whatever it started but its bots (each in
    // a group of its own).
    void kill_all() {
        // This guard matters: with pid_ at -1 the call below would signal process 1, and a reaped
        // pid may by now belong to another process.
        if (pid_ <= 0) return;
        // A negative number addresses the whole group. The waitpid after it blocks until the child
        // is gone, so callers can rely on it being dead and no zombie is left.
        kill(-pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        status_ = 137;
        pid_ = -1;
    }

private:
    // Positive while the child has not been reaped, -1 before the start and after the end. The
    // methods take this as the mark of a live child.
    pid_t pid_ = -1;
    int status_ = -1;
};

template <class F>
bool wait_until(double timeout_s, F done) {
    // Tests done() before the clock, so a condition that already holds succeeds even with no time
    // left. Waits for something arena has to do also stop on !p.running(), and the caller then
    // asserts that it still runs, which tells the two endings apart.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<long>(timeout_s * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Whether pid has a living child running "arena --play-pair": a pair under way there (or, with
// mode "--check-bots", the check of the bots).
bool plays_a_pair(pid_t pid, const char *mode = "--play-pair") {
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator("/proc", ec)) {
        const std::string stat = read_file(entry.path() / "stat");
        // The stat line reads pid, name in brackets, state, parent. The name may itself contain
        // blanks or brackets, so the last closing bracket is sought: from "812 (a) b) S 811" the
        // rest is "S 811". An entry without one is no process, or one that has just gone.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream in(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        in >> state >> parent;
        // Direct children count, grandchildren do not. A zombie has finished its work and is
        // passed over.
        if (parent != pid || state == 'Z') continue;
        // The arguments in cmdline are separated by zero bytes, so mode has to lie within a single
        // argument to be found.
        if (read_file(entry.path() / "cmdline").find(mode) != std::string::npos) return true;
    }
    return false;
}

// A Dask scheduler and its workers on loopback, on free ports, in a folder of the test's.
class loopback_cluster {
public:
    // Starts the scheduler, then the workers one after another, waiting for each. A timeout
    // returns early with ready_ still false instead of throwing, so tests assert ready() first and
    // print logs(). With workers = 0 it is ready as soon as the scheduler has an address.
    explicit loopback_cluster(const fs::path &dir, int workers = 2,
                              const std::map<std::string, std::string> &worker_env = {})
        : dir_(dir) {
        fs::create_directories(dir);
        const fs::path file = dir / "scheduler.json";
        // Each gives up by itself when left behind: the scheduler idle, a worker alone.
        scheduler_ = std::make_unique<process>(
            std::vector<std::string>{DASK_SCHEDULER, "--host", "127.0.0.1", "--port", "0",
                                     "--no-dashboard", "--idle-timeout", "300", "--scheduler-file",
                                     file.string()},
            dir, dir / "scheduler.out", dir / "scheduler.log");
        // Port 0 lets the system choose, so tests running side by side do not collide. The address
        // is therefore known only from the file the scheduler writes, and the wait is for its text
        // rather than for the file, which may exist before it is filled.
        if (!wait_until(60,
                        [&] { return read_file(file).find("\"address\"") != std::string::npos; }))
            return;
        const std::string json = read_file(file);
        const size_t at = json.find("tcp://");
        address_ = json.substr(at, json.find('"', at) - at);
        for (int w = 0; w < workers; ++w)
            if (!add_worker(worker_env)) return;
        ready_ = true;
    }

    // One more worker; true once it is registered with the scheduler.
    bool add_worker(const std::map<std::string, std::string> &env = {},
                    const std::vector<std::string> &more = {}) {
        // The number in the name is the worker's index, which worker() and worker_address() take
        // too. One thread means one pair at a time. Without a nanny a killed worker is not
        // restarted, and the pid held here is that of the worker itself, so plays_a_pair() finds
        // arena as its direct child.
        const std::string name = "worker" + std::to_string(workers_.size());
        std::vector<std::string> argv = {
            DASK_WORKER,  address_,    "--nthreads",        "1",
            "--nworkers", "1",         "--no-nanny",        "--no-dashboard",
            "--host",     "127.0.0.1", "--death-timeout",   "60",
            "--name",     name,        "--local-directory", (dir_ / name).string()};
        argv.insert(argv.end(), more.begin(), more.end());
        // Added before the wait, so that a worker that fails to register is still owned and
        // killed, and its log still shows up in logs().
        workers_.push_back(std::make_unique<process>(argv, dir_, dir_ / (name + ".out"),
                                                     dir_ / (name + ".log"), env));
        return wait_until(60, [&] {
            return read_file(dir_ / (name + ".log")).find("Registered to") != std::string::npos;
        });
    }

    bool ready() const { return ready_; }
    // The address a worker started at, from its log.
    std::string worker_address(int w) const {
        const std::string log = read_file(dir_ / ("worker" + std::to_string(w) + ".log"));
        const size_t at = log.find("Start worker at:");
        if (at == std::string::npos) return "";
        const size_t from = log.find("tcp://", at);
        return log.substr(from, log.find_first_of(" \n", from) - from);
    }
    const std::string &address() const { return address_; }
    // The reference outlives later calls of add_worker(), since the vector holds pointers and
    // growing it does not move the process objects. The index is not checked.
    process &worker(int w) { return *workers_[w]; }
    process &scheduler() { return *scheduler_; }
    // What the scheduler and the workers said, for a failing test.
    std::string logs() const {
        std::string text;
        for (const auto &entry : fs::directory_iterator(dir_))
            if (entry.path().extension() == ".log")
                text += "--- " + entry.path().filename().string() + "\n" + read_file(entry.path());
        return text;
    }

private:
    fs::path dir_;
    std::string address_;
    // Declared before workers_, hence destroyed after them: the workers are killed first and the
    // scheduler last.
    std::unique_ptr<process> scheduler_;
    std::vector<std::unique_ptr<process>> workers_;
    bool ready_ = false;
};

// --- Tournaments ----------------------------------------------------------------------------

constexpr int GAMES = 12;
// Kept as text because it goes on a command line. Local and cluster runs have to share it, or
// their games could not be compared.
const char SEED[] = "31";

// out is relative to the folder in which the process is started. The extra options go before the
// two bots, and each bot is one argument holding its whole command, with {seed} left for arena to
// fill in.
std::vector<std::string> tournament(const std::string &out, const std::vector<std::string> &more) {
    std::vector<std::string> args = {
        ARENA, "--games", std::to_string(GAMES), "--seed", SEED, "--quiet", "--out", out};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(testing_support::seeker_path() + " -d 3 -r {seed}");
    args.push_back(testing_support::roller_path() + " -b -r {seed}");
    return args;
}

// The rows of results.csv by game, without the bots' times; every game at most once.
std::map<int, std::vector<std::string>> rows_of(const fs::path &dir) {
    // Columns with "_seconds" in their header are dropped, as times differ from run to run. Fields
    // beyond the header are kept, so that a row grown too long shows as a difference. A missing or
    // empty file gives an empty map, which stands for no games played.
    std::map<int, std::vector<std::string>> rows;
    std::istringstream in(read_file(dir / arena::RESULTS_FILE));
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = arena::csv_fields(line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields = arena::csv_fields(line), kept;
        for (size_t i = 0; i < fields.size(); ++i)
            if (i >= header.size() || header[i].find("_seconds") == std::string::npos)
                kept.push_back(fields[i]);
        fields = kept;
        const int game = std::stoi(fields[0]);
        EXPECT_EQ(rows.count(game), 0u) << "game " << game << " twice";
        rows[game] = fields;
    }
    return rows;
}

// A bot that starts everywhere but where ON_A_WORKER is set: roller, else an error.
void write_picky_bot(const fs::path &file) {
    // A script without an interpreter line, to be run as "sh picky.sh". The exec puts roller in
    // the shell's place, so no shell stays between arena and the bot.
    write_file(file,
               "if [ -n \"$ON_A_WORKER\" ]; then echo 'no licence on this machine' >&2; "
               "exit 3; fi\nexec " +
                   testing_support::roller_path() + " \"$@\"\n");
}

// The same tournament played here, once for all the tests.
class ClusterTest : public testing::Test {
protected:
    // Run once because the tournament is costly. The result is held in a static pointer, as gtest
    // makes a new fixture object for each test. It needs no Dask and is played even where SetUp
    // then skips the tests.
    static void SetUpTestSuite() {
        local_ = new temp_dir;
        process p(tournament("local", {"--jobs", "2"}), local_->path(), *local_ / "out.txt",
                  *local_ / "err.txt");
        ASSERT_EQ(p.wait(300), 0) << read_file(*local_ / "err.txt");
        ASSERT_EQ(rows_of(*local_ / "local").size(), static_cast<size_t>(GAMES));
    }
    static void TearDownTestSuite() {
        delete local_;
        local_ = nullptr;
    }
    void SetUp() override {
        if (access(DASK_SCHEDULER.c_str(), X_OK) != 0 || access(DASK_WORKER.c_str(), X_OK) != 0)
            GTEST_SKIP() << "no Dask here (Debian: python3-distributed)";
    }

    static fs::path local() { return *local_ / "local"; }

    // Every game of `dir` is the local one: its row but for the times, and its record in the
    // archive, once.
    static void expect_local_games(const fs::path &dir) {
        const auto want = rows_of(local()), got = rows_of(dir);
        for (const auto &[game, row] : got) {
            EXPECT_EQ(row, want.at(game)) << "game " << game;
            EXPECT_EQ(testing_support::archived_record(dir, game),
                      testing_support::archived_record(local(), game))
                << "game " << game;
        }
        std::vector<arena::archived_game> archived;
        std::string error;
        ASSERT_TRUE(arena::read_archive_file(dir / arena::ARCHIVE_FILE, &archived, &error));
        EXPECT_EQ(archived.size(), got.size());
    }

    static temp_dir *local_;
};

temp_dir *ClusterTest::local_ = nullptr;

TEST_F(ClusterTest, TheGamesAreThoseOfALocalRun) {
    temp_dir t;
    loopback_cluster c(t / "cluster");
    ASSERT_TRUE(c.ready()) << c.logs();

    process p(tournament("t", {"--cluster", c.address()}), t.path(), t / "out.txt", t / "err.txt");
    ASSERT_EQ(p.wait(300), 0) << read_file(t / "err.txt") << c.logs();
    EXPECT_EQ(rows_of(t / "t").size(), static_cast<size_t>(GAMES));
    expect_local_games(t / "t");
    EXPECT_NE(read_file(t / "out.txt").find("on the cluster at " + c.address() + ": 2 workers"),
              std::string::npos)
        << read_file(t / "out.txt");
    // The opening line counts no --jobs on a cluster.
    EXPECT_NE(read_file(t / "out.txt")
                  .find("arena: " + std::to_string(GAMES) + " games, on the cluster,"),
              std::string::npos)
        << read_file(t / "out.txt");

    // A tournament finished but for some games, one of them half a pair, resumed on the
    // cluster: only those are played.
    fs::copy(local(), t / "part", fs::copy_options::recursive);
    // Games are paired as 1 and 2, 3 and 4 and so on. Leaving out 5 splits the pair of 5 and 6,
    // leaving out 9 and 10 removes a whole pair, and 12 - 3 = 9 games remain, the number expected
    // in the output below.
    std::string kept;
    for (const auto &[game, row] : rows_of(local()))
        if (game != 5 && game != 9 && game != 10) {
            // Copies the raw lines, since rows_of() has dropped the times. The comma in the prefix
            // keeps game 1 from also matching the rows of 10, 11 and 12.
            std::istringstream in(read_file(local() / arena::RESULTS_FILE));
            std::string line;
            while (std::getline(in, line))
                if (line.rfind(std::to_string(game) + ",", 0) == 0) kept += line + "\n";
        }
    write_file(t / "part" / arena::RESULTS_FILE, arena::CSV_HEADER + kept);
    // The record files go too, so that their comparison afterwards shows they were written anew
    // and are not leftovers of the copy.
    for (const char *game : {"game-0005", "game-0009", "game-0010"})
        fs::remove(t / "part" / (std::string(game) + ".txt"));
    // Neither bots, seed nor number of games are given: a resumed tournament has to take them from
    // its folder.
    process r({ARENA, "--resume", "--out", "part", "--cluster", c.address()}, t.path(),
              t / "resume.txt", t / "resume-err.txt");
    ASSERT_EQ(r.wait(300), 0) << read_file(t / "resume-err.txt");
    EXPECT_NE(read_file(t / "resume.txt").find("resuming: 9 games already finished"),
              std::string::npos)
        << read_file(t / "resume.txt");
    EXPECT_EQ(rows_of(t / "part").size(), static_cast<size_t>(GAMES));
    expect_local_games(t / "part");
}

TEST_F(ClusterTest, AWorkerKilledMidPairHasItsPairPlayedElsewhere) {
    temp_dir t;
    loopback_cluster c(t / "cluster");
    ASSERT_TRUE(c.ready()) << c.logs();

    process p(tournament("t", {"--cluster", c.address()}), t.path(), t / "out.txt", t / "err.txt");
    // The worker goes, with the arena playing its pair, as when its machine goes down.
    ASSERT_TRUE(wait_until(120, [&] { return plays_a_pair(c.worker(0).pid()) || !p.running(); }));
    ASSERT_TRUE(p.running()) << "the tournament ended before the worker had a pair";
    // The pair in progress is lost with the worker. Its games must still equal the local ones, so
    // playing them elsewhere may not change seeds or sides.
    c.worker(0).kill_all();

    ASSERT_EQ(p.wait(300), 0) << read_file(t / "err.txt") << c.logs();
    EXPECT_EQ(rows_of(t / "t").size(), static_cast<size_t>(GAMES));
    expect_local_games(t / "t");
}

TEST_F(ClusterTest, ALostSchedulerStopsTheTournamentAndResumeFinishesIt) {
    temp_dir t;
    // Copied out because the block ends the first cluster, and its processes are gone before the
    // second one starts.
    std::string address;
    {
        loopback_cluster c(t / "first");
        ASSERT_TRUE(c.ready()) << c.logs();
        address = c.address();
        process p(tournament("t", {"--cluster", c.address()}), t.path(), t / "out.txt",
                  t / "err.txt");
        // Stopped while a pair is under way, which then cannot come back.
        ASSERT_TRUE(wait_until(120, [&] {
            return plays_a_pair(c.worker(0).pid()) || plays_a_pair(c.worker(1).pid()) ||
                   !p.running();
        }));
        ASSERT_TRUE(p.running()) << "the tournament ended before a worker had a pair";
        c.scheduler().kill_all();

        EXPECT_EQ(p.wait(120), 1) << read_file(t / "err.txt");
        EXPECT_NE(read_file(t / "err.txt").find("lost the cluster scheduler at " + address),
                  std::string::npos)
            << read_file(t / "err.txt");
    }
    // May be 0, if the first pair was the one lost. It must be below 12, because the pair under
    // way when the scheduler died cannot have been reported.
    const size_t before = rows_of(t / "t").size();
    EXPECT_LT(before, static_cast<size_t>(GAMES));
    expect_local_games(t / "t");

    loopback_cluster fresh(t / "second");
    ASSERT_TRUE(fresh.ready()) << fresh.logs();
    process r({ARENA, "--resume", "--out", "t", "--cluster", fresh.address()}, t.path(),
              t / "resume.txt", t / "resume-err.txt");
    ASSERT_EQ(r.wait(300), 0) << read_file(t / "resume-err.txt") << fresh.logs();
    EXPECT_EQ(rows_of(t / "t").size(), static_cast<size_t>(GAMES));
    expect_local_games(t / "t");
}

TEST_F(ClusterTest, ABotTheWorkersCannotRunStopsTheTournamentBeforeAnyGame) {
    // The workers see another PATH and a variable that one bot refuses to start with.
    temp_dir t;
    fs::create_directories(t / "here");
    // This folder goes on arena's PATH alone. The workers were started with the test's own, so the
    // plain name "seeker" is found where the tournament starts but not where it would be played.
    fs::create_symlink(testing_support::seeker_path(), t / "here" / "seeker");
    write_picky_bot(t / "picky.sh");
    const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    loopback_cluster c(t / "cluster", 2, {{"ON_A_WORKER", "1"}});
    ASSERT_TRUE(c.ready()) << c.logs();

    struct bot_case {
        const char *name;
        std::string a;
        const char *error;  // after the worker's name
    } cases[] = {
        {"not on the workers' PATH", "seeker -d 3 -r {seed}",
         "bot A \"seeker -d 3 -r {seed}\": cannot run \"seeker\" (not found or not executable)"},
        {"failing to start there", "sh picky.sh -b -r {seed}",
         "asked for a setup, it failed: exit status 3; stderr: \"no licence on this machine\""},
    };
    for (const auto &k : cases) {
        // A folder for each case, so that the second run does not meet what the first one left.
        // The names hold blanks and an apostrophe, which do no harm as no shell parses the
        // arguments.
        const std::string out = std::string("t-") + k.name;
        process p({ARENA, "--games", "4", "--quiet", "--out", out, "--cluster", c.address(), k.a,
                   testing_support::roller_path() + " -b -r {seed}"},
                  t.path(), t / "out.txt", t / "err.txt",
                  {{"PATH", (t / "here").string() + ":" + path}});
        EXPECT_EQ(p.wait(120), 1) << k.name;
        const std::string err = read_file(t / "err.txt");
        EXPECT_NE(err.find("arena: worker tcp://127.0.0.1:"), std::string::npos) << err;
        EXPECT_NE(err.find(k.error), std::string::npos) << k.name << ": " << err;
        // Stopping is not enough: no row may have been written, which shows that the bots were
        // checked before the first game.
        EXPECT_TRUE(rows_of(t / out).empty()) << k.name;
    }
}

TEST_F(ClusterTest, AWorkerJoiningLaterIsCheckedToo) {
    temp_dir t;
    write_picky_bot(t / "picky.sh");
    loopback_cluster c(t / "cluster", 1);
    ASSERT_TRUE(c.ready()) << c.logs();
    // 400 games are far more than can finish before the second worker has joined. The first worker
    // lacks the variable, so the bot starts there and the tournament gets going.
    process p(
        {ARENA, "--games", "400", "--seed", SEED, "--quiet", "--out", "t", "--cluster", c.address(),
         testing_support::seeker_path() + " -d 3 -r {seed}", "sh picky.sh -b -r {seed}"},
        t.path(), t / "out.txt", t / "err.txt");
    // Counts line ends less one for the header, so a header alone gives 0. A file not yet there
    // gives -1, which the wait for more than 0 treats as nothing written.
    const auto rows_written = [&] {
        const std::string text = read_file(t / "t" / arena::RESULTS_FILE);
        return std::count(text.begin(), text.end(), '\n') - 1;
    };
    ASSERT_TRUE(wait_until(120, [&] { return rows_written() > 0 || !p.running(); }));
    ASSERT_TRUE(p.running()) << read_file(t / "err.txt");

    ASSERT_TRUE(c.add_worker({{"ON_A_WORKER", "1"}})) << c.logs();
    EXPECT_EQ(p.wait(120), 1);
    // Found by the bridge's look at the workers, or by the first pair the worker is given.
    const std::string err = read_file(t / "err.txt");
    EXPECT_NE(err.find("worker tcp://127.0.0.1:"), std::string::npos) << err;
    EXPECT_NE(err.find("bot B \"sh picky.sh -b -r {seed}\": asked for a setup, it failed: exit "
                       "status 3; stderr: \"no licence on this machine\""),
              std::string::npos)
        << err;
    // The games finished before are kept, and none was played on the new worker.
    EXPECT_GT(rows_written(), 0);
    EXPECT_LT(rows_written(), 400);
    // Had a game been played on the new worker, the bot's exit there would have been entered as a
    // crash, a loss caused by the machine and not by the bot.
    EXPECT_EQ(read_file(t / "t" / arena::RESULTS_FILE).find(",crash,"), std::string::npos);
}

// A worker whose results lie (a flipped winner, seconds that are no number, a line that is no
// result): each of its pairs is played again on the other worker, named in a warning, and the
// tournament ends as the local one did.
TEST_F(ClusterTest, AResultTheRecordDoesNotBearOutIsPlayedAgainElsewhere) {
    temp_dir t;
    // The lying worker runs its arena through forge.py, which changes what arena answers.
    write_file(t / "forge.py",
               "import os, subprocess, sys\n"
               "count = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'forged')\n"
               "n = int(open(count).read()) if os.path.exists(count) else 0\n"
               "open(count, 'w').write(str(n + 1))\n"
               "p = subprocess.run(sys.argv[1:], stdin=sys.stdin, capture_output=True, text=True)\n"
               "w = p.stdout.split()\n"
               "if p.returncode != 0 or len(w) < 11:\n"
               "    sys.stdout.write(p.stdout)\n"
               "    sys.exit(p.returncode)\n"
               "if n % 3 == 0:\n"
               "    w[5] = {'0': '1', '1': '0', '-1': '0'}[w[5]]\n"
               "elif n % 3 == 1:\n"
               "    w[10] = 'nan'\n"
               "else:\n"
               "    w = ['pair-result', '2', 'garbage']\n"
               "print(' '.join(w))\n");
    write_file(
        t / "lying_worker.py",
        "import os, subprocess, sys\n"
        "FORGE = '" +
            (t / "forge.py").string() +
            "'\n"
            "_Popen = subprocess.Popen\n"
            "class Forging(_Popen):\n"
            "    def __init__(self, args, *a, **k):\n"
            "        if isinstance(args, list) and len(args) == 2 and args[1] == '--play-pair':\n"
            "            args = [sys.executable, FORGE] + args\n"
            "        super().__init__(args, *a, **k)\n"
            "subprocess.Popen = Forging\n");
    loopback_cluster c(t / "cluster", 1);
    ASSERT_TRUE(c.ready()) << c.logs();
    ASSERT_TRUE(c.add_worker({}, {"--preload", (t / "lying_worker.py").string()})) << c.logs();

    process p(tournament("t", {"--cluster", c.address()}), t.path(), t / "out.txt", t / "err.txt");
    ASSERT_EQ(p.wait(300), 0) << read_file(t / "err.txt") << c.logs();
    EXPECT_EQ(rows_of(t / "t").size(), static_cast<size_t>(GAMES));
    expect_local_games(t / "t");
    // The lying worker had pairs, and each was played again.
    const std::string err = read_file(t / "err.txt");
    ASSERT_TRUE(fs::exists(t / "forged")) << err << c.logs();
    const std::string liar = c.worker_address(1);
    ASSERT_FALSE(liar.empty()) << c.logs();
    EXPECT_NE(err.find("from worker " + liar + " is not taken (game "), std::string::npos) << err;
    EXPECT_NE(err.find("the pair is played again on another worker"), std::string::npos) << err;
    const int forged = std::stoi(read_file(t / "forged"));
    size_t warnings = 0;
    for (size_t at = err.find("is not taken"); at != std::string::npos;
         at = err.find("is not taken", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, static_cast<size_t>(forged)) << err;
    if (forged >= 3) {
        for (const char *why : {"says ", "no number of seconds", "bad number"})
            EXPECT_NE(err.find(why), std::string::npos) << why << "\n" << err;
    }
}

// A failed check is not kept on the worker: once the bot is mended, the next run passes. What
// the bot wrote on standard error is shown escaped, as in a local run.
TEST_F(ClusterTest, AMendedBotPassesTheCheckOnTheSameWorkers) {
    temp_dir t;
    loopback_cluster c(t / "cluster");
    ASSERT_TRUE(c.ready()) << c.logs();
    // The doubled backslashes leave \033 for the shell's printf, which turns it into a real escape
    // byte. The checks below want it shown as the four characters \x1b and no raw escape byte in
    // the output, where it could control the terminal.
    write_file(t / "bot.sh", "printf 'broken \\033[2J here\\n' >&2\nexit 3\n");
    process p({ARENA, "--games", "2", "--quiet", "--max-turns", "4", "--seed", "3", "--out", "t",
               "--cluster", c.address(), "sh bot.sh", testing_support::roller_path() + " -b"},
              t.path(), t / "out.txt", t / "err.txt");
    EXPECT_EQ(p.wait(120), 1);
    const std::string err = read_file(t / "err.txt");
    EXPECT_NE(err.find("stderr: \"broken \\x1b[2J here\""), std::string::npos) << err;
    EXPECT_EQ(err.find('\033'), std::string::npos) << err;

    // Mended, and the tournament resumed on the same workers: the same check, passed now.
    write_file(t / "bot.sh", "exec " + testing_support::roller_path() + " -b \"$@\"\n");
    // The cluster has not been restarted and the bot's command is the same; just the script behind
    // it has changed. A remembered failure would therefore stop this run too.
    process q({ARENA, "--resume", "--out", "t", "--cluster", c.address()}, t.path(), t / "out2.txt",
              t / "err2.txt");
    EXPECT_EQ(q.wait(120), 0) << read_file(t / "err2.txt");
    EXPECT_EQ(rows_of(t / "t").size(), 2u);
}

// A worker that dies while the bots are being checked is left out; the tournament goes on with
// the others.
TEST_F(ClusterTest, AWorkerDyingDuringTheCheckIsLeftOut) {
    temp_dir t;
    // Slow to answer the check (outside a game's folder), so that a worker can die during it.
    write_file(t / "slow.sh", "case \"$PWD\" in */game-*) ;; *) sleep 3 ;; esac\nexec " +
                                  testing_support::roller_path() + " \"$@\"\n");
    loopback_cluster c(t / "cluster");
    ASSERT_TRUE(c.ready()) << c.logs();
    process p({ARENA, "--games", "4", "--quiet", "--max-turns", "4", "--seed", "3", "--out", "t",
               "--cluster", c.address(), "sh slow.sh -b -r {seed}",
               testing_support::roller_path() + " -b -r {seed}"},
              t.path(), t / "out.txt", t / "err.txt");
    ASSERT_TRUE(wait_until(
        120, [&] { return plays_a_pair(c.worker(0).pid(), "--check-bots") || !p.running(); }));
    ASSERT_TRUE(p.running()) << read_file(t / "err.txt");
    c.worker(0).kill_all();
    // The remaining worker has to play the four games by itself, and losing the other costs a
    // message on standard error, not the exit status.
    ASSERT_EQ(p.wait(120), 0) << read_file(t / "err.txt") << c.logs();
    EXPECT_EQ(rows_of(t / "t").size(), 4u);
    EXPECT_NE(read_file(t / "err.txt").find("left during the check of the bots"), std::string::npos)
        << read_file(t / "err.txt");
}

// Waiting for a worker: Ctrl-C ends arena within a second; a scheduler that goes meanwhile is
// reported as anywhere else.
TEST_F(ClusterTest, WaitingForAWorkerEndsAtOnce) {
    for (const bool lose_scheduler : {false, true}) {
        SCOPED_TRACE(lose_scheduler ? "scheduler lost" : "Ctrl-C");
        temp_dir t;
        // No workers at all, so arena has to wait. The message on standard error is awaited before
        // anything is stopped, otherwise the test might hit arena while it is still connecting.
        loopback_cluster c(t / "cluster", 0);
        ASSERT_TRUE(c.ready()) << c.logs();
        process p(tournament("t", {"--cluster", c.address()}), t.path(), t / "out.txt",
                  t / "err.txt");
        ASSERT_TRUE(wait_until(60, [&] {
            return read_file(t / "err.txt").find("waiting for a worker") != std::string::npos;
        })) << read_file(t / "err.txt");
        const auto t0 = std::chrono::steady_clock::now();
        if (lose_scheduler) {
            c.scheduler().kill_all();
            EXPECT_EQ(p.wait(60), 1);
            const std::string err = read_file(t / "err.txt");
            EXPECT_NE(err.find("arena: lost the cluster scheduler at " + c.address() + ": "),
                      std::string::npos)
                << err;
        } else {
            // Sent to arena alone, not to its group, so arena has to end by itself. Status 130 is
            // 128 + 2 for SIGINT.
            kill(p.pid(), SIGINT);
            EXPECT_EQ(p.wait(10), 130) << read_file(t / "err.txt");
            // Half a second above the promised second, to cover the polling of wait() and a busy
            // machine.
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                      1.5);
        }
    }
}

}  // namespace
