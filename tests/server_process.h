// A playserver process for the tests: on 127.0.0.1 and a port the system picks, with its games
// in a folder of the test's; stopped when destroyed.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace testing_support {

// A playserver process on 127.0.0.1 and a port the system picks; stopped when destroyed.
class server_process {
public:
    explicit server_process(const std::filesystem::path &games,
                            std::vector<std::string> extra = {}) {
        int out[2];
        if (pipe(out) != 0) return;
        std::vector<std::string> args = {
            BOTS_PLAYSERVER_PATH, "--host", "127.0.0.1", "--port", "0", "--games", games.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // A test that dies (a crash, a closed pipe) leaves no server running.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<char *> argv;
            for (auto &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
        // The first line says where to open the page.
        std::string line;
        pollfd p{out_, POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
            char buf[256];
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        first_line_ = line;
        std::smatch m;
        if (std::regex_search(line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)")))
            port_ = std::stoi(m[1]);
    }
    ~server_process() { stop(SIGTERM); }

    int port() const { return port_; }
    int pid() const { return pid_; }
    const std::string &first_line() const { return first_line_; }

    // Sends sig and waits for the end; the exit status, or 128 + the signal.
    int stop(int sig) {
        if (pid_ <= 0) return -1;
        kill(pid_, sig);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        close(out_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
    std::string first_line_;
};

// What the server of a test's folder DIR left in its games folder's scratch folder and in the
// system's temporary folder of the test's (DIR/"tmp", its TMPDIR): hints' and analyses' scratch.
inline int scratch_left(const std::filesystem::path &dir) {
    int n = 0;
    for (const std::filesystem::path &where : {dir / "tmp", dir / "games" / ".scratch"})
        if (std::filesystem::exists(where))
            for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(where)) ++n;
    return n;
}

}  // namespace testing_support
