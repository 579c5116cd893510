// What arena itself costs per answer, apart from the bots: it must not grow with the games played
// at once. Each answer starts a process; a way of starting one that copies the caller costs a
// program with many threads a flush of every thread's address translations, on every core.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "arena/results_file.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::temp_dir;

// Seconds of processor time, from a process's own line in /proc/PID/stat.
struct cpu_seconds {
    double user = 0, system = 0;
};

struct measured_run {
    int status = -1;
    double wall = 0;
    cpu_seconds own;   // arena alone, its threads together
    cpu_seconds tree;  // arena and every process it started (keepers and bots)
};

// Runs arena with args in dir, its output thrown away, and measures it: its own time is read from
// /proc once it has ended and before it is reaped, the whole tree's from its reaping.
measured_run measure_arena(const fs::path &dir, const std::vector<std::string> &args) {
    measured_run m;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return m;
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        if (chdir(dir.c_str()) != 0 || null_fd < 0) _exit(126);
        for (int fd = 0; fd < 3; ++fd) dup2(null_fd, fd);
        std::vector<char *> argv = {const_cast<char *>(BOTS_ARENA_PATH)};
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    siginfo_t info{};
    while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The fields after the command's closing parenthesis: state is the first, utime the 12th.
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    std::vector<std::string> f;
    while (fields >> field) f.push_back(field);
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    if (f.size() > 12) m.own = {std::stod(f[11]) / tick, std::stod(f[12]) / tick};
    int status = 0;
    rusage ru{};
    while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    auto seconds = [](const timeval &tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
    m.tree = {seconds(ru.ru_utime), seconds(ru.ru_stime)};
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m;
}

// Many short games between two bots that answer at once, eight at a time. arena's own processor
// time per answer (threads, pipes, files, starting the processes) and the system time of the whole
// tree per answer (which a copy of the caller's address space, and the page faults after it,
// show in) stay far below what a fork per answer costs a program with eight games running.
TEST(ArenaCost, TheHarnessCostPerAnswerStaysSmallWithManyGamesAtOnce) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "no cost is measured under the sanitizers, which start every process slowly";
#endif
    temp_dir t;
    const std::string roller = testing_support::roller_path() + " -b -r {seed}";
    const measured_run m =
        measure_arena(t.path(), {"--games", "64", "--jobs", "8", "--max-turns", "30", "--seed", "7",
                                 "--quiet", "--keep", "none", "--out", "t", roller, roller});
    ASSERT_EQ(m.status, 0);
    // Every game answers its two setups and then one move a turn.
    long answers = 0;
    std::istringstream rows(read_file(t / "t" / "results.csv"));
    std::string line;
    std::getline(rows, line);  // the header
    int games = 0;
    while (std::getline(rows, line)) {
        const auto f = arena::csv_fields(line);
        ASSERT_GT(f.size(), 9u) << line;
        answers += 2 + std::stol(f[9]);
        ++games;
    }
    ASSERT_EQ(games, 64);
    const double own_ms = 1000 * (m.own.user + m.own.system) / answers;
    const double system_ms = 1000 * m.tree.system / answers;
    const std::string figures =
        std::to_string(answers) + " answers in " + std::to_string(m.wall) + " s; arena's own " +
        std::to_string(own_ms) + " ms per answer (user " + std::to_string(m.own.user) +
        " s, system " + std::to_string(m.own.system) + " s); system time of the whole tree " +
        std::to_string(system_ms) + " ms per answer (user " + std::to_string(m.tree.user) + " s)";
    // Generous bounds: here a start without a copy gives about a tenth of each, a fork per answer
    // well above both.
    EXPECT_LT(own_ms, 0.5) << figures;
    EXPECT_LT(system_ms, 1.0) << figures;
    RecordProperty("figures", figures);
    std::cout << figures << "\n";
}

}  // namespace
