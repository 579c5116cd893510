#include "tests/support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

temp_dir::temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bots-test-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself, so path_ can be set only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

temp_dir::~temp_dir() {
    std::error_code ec;
    // Undo any permission change a test made, so the directory can be removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    // The error_code overloads keep a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

run_result run_in(const std::filesystem::path &dir, const std::string &program,
                  const std::vector<std::string> &args, double timeout_s) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    run_result r;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &r.err};
    int open_fds = 2;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    bool killed = false;
    while (open_fds > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP))) continue;
            char buf[65536];
            ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[k]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open_fds;
            }
        }
    }
    for (auto &f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (killed)
        r.status = 137;
    else if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.status = 128 + WTERMSIG(status);
    return r;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::filesystem::path &p, const std::string &text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

const std::string &seeker_path() {
    // A local static is built at the first call, so other files may call this while initialising
    // their own globals.
    static const std::string p = BOTS_SEEKER_PATH;
    return p;
}

const std::string &roller_path() {
    static const std::string p = BOTS_ROLLER_PATH;
    return p;
}

std::string chromium_path() {
    const char *env = getenv("CHROMIUM");
    // A CHROMIUM that is set but empty counts as unset.
    return env && *env ? env : "/usr/bin/chromium";
}

// Names only the first thing missing, in the order node, browser, playwright-core.
std::string browser_missing(const std::string &node, const std::filesystem::path &browser_dir) {
    if (!std::filesystem::exists(node)) return "node is needed: install Debian's nodejs";
    if (!std::filesystem::exists(chromium_path()))
        return chromium_path() + " is needed: scripts/test.sh installs Debian's chromium";
    if (!std::filesystem::exists(browser_dir / "node_modules/playwright-core"))
        return "run `npm ci` in " + browser_dir.string() + " (scripts/test.sh does)";
    return "";
}

}  // namespace testing_support
