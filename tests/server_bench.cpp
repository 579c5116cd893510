// playserver's own time per request and its memory (not a test: it prints numbers).
//   server_bench [GAMES_AT_ONCE [GAMES_HELD [POLL_MS [IDLE [IDLE_HELD]]]]]
//   (defaults 50, 100, 400, 80, 10000)
// 1. GAMES_AT_ONCE scripted people play whole games against roller at once on one server on a
//    loopback port, reading their game every POLL_MS while the bot thinks (the play page reads
//    it every 400 ms); every request's time inside the server (its Server-Timing header: routing,
//    checks, the game's change, writing it to disk and the answer, without any bot's thinking;
//    by the clock and in processor time) and its round trip are noted; their median and 99th
//    percentile are printed.
// 2. The same again while IDLE other connections stay open without a request (half of them say
//    nothing, half begin a request and never end its headers; each one the server lets go is
//    opened again at once): the round trips of the people's requests are printed.
// 3. A fresh server then holds GAMES_HELD games, each set up with a few turns played, and its
//    resident memory is read from /proc.
// 4. A fresh server holds IDLE_HELD connections that say nothing, and its resident memory is
//    read; with how many of them it still held after a second.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/server_player.h"
#include "tests/server_process.h"
#include "tests/support/run.h"

using namespace testing_support::player;
using testing_support::server_process;
using testing_support::temp_dir;

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

std::string status_field(int pid, const std::string &name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
    return "?";
}

// Connections that hold the server's attention without a request, kept open until destroyed:
// one the server closes is opened again.
class idle_crowd {
public:
    idle_crowd(int port, int count) : port_(port), fds_(static_cast<size_t>(count), -1) {
        for (size_t i = 0; i < fds_.size(); ++i) open_one(i);
        keeper_ = std::thread([this] {
            while (!stop_) {
                for (size_t i = 0; i < fds_.size(); ++i) {
                    // Anything from the server (a 408, the end of the connection): let go.
                    pollfd p{fds_[i], POLLIN, 0};
                    if (fds_[i] >= 0 && poll(&p, 1, 0) == 0) continue;
                    if (fds_[i] >= 0) close(fds_[i]);
                    open_one(i);
                    ++reopened;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~idle_crowd() {
        stop_ = true;
        keeper_.join();
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    std::atomic<int> reopened{0};

private:
    void open_one(size_t i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(fd);
            fds_[i] = -1;
            return;
        }
        if (i % 2) {
            const std::string part = "GET /api/bots HTTP/1.1\r\nHost: 127.0.0.1:";
            [[maybe_unused]] const ssize_t n = send(fd, part.data(), part.size(), MSG_NOSIGNAL);
        }
        fds_[i] = fd;
    }

    int port_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::thread keeper_;
};

struct play_times {
    std::vector<double> server_ms, server_cpu_ms, round_trip_ms;
    int finished = 0;
    double seconds = 0;
};

// `at_once` scripted people playing whole games against roller on the server at `port`.
play_times play_many(int port, int at_once, std::chrono::milliseconds poll) {
    play_times out;
    std::mutex lock;
    std::vector<std::thread> players;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < at_once; ++i)
        players.emplace_back([&, i] {
            api a(port);
            a.poll = poll;
            std::vector<double> s, c, r;
            a.server_ms = &s;
            a.server_cpu_ms = &c;
            a.round_trip_ms = &r;
            json g = start_game(a, "roller", i % 2 ? "black" : "white");
            if (!g.is_null()) g = play_to_end(a, g["id"], g, 150);
            std::lock_guard<std::mutex> l(lock);
            out.server_ms.insert(out.server_ms.end(), s.begin(), s.end());
            out.server_cpu_ms.insert(out.server_cpu_ms.end(), c.begin(), c.end());
            out.round_trip_ms.insert(out.round_trip_ms.end(), r.begin(), r.end());
            if (!g.is_null() && g["phase"] == "over") ++out.finished;
        });
    for (auto &t : players) t.join();
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int at_once = argc > 1 ? std::atoi(argv[1]) : 50;
    const int held = argc > 2 ? std::atoi(argv[2]) : 100;
    const std::chrono::milliseconds poll(argc > 3 ? std::atoi(argv[3]) : 400);
    const int idle = argc > 4 ? std::atoi(argv[4]) : 80;
    const int idle_held = argc > 5 ? std::atoi(argv[5]) : 10000;
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    for (const int crowd : {0, idle}) {
        temp_dir dir;
        server_process server(dir / "games", {"--max-games", std::to_string(at_once)});
        if (server.port() == 0) return 1;
        std::unique_ptr<idle_crowd> others;
        if (crowd > 0) others = std::make_unique<idle_crowd>(server.port(), crowd);
        const play_times t = play_many(server.port(), at_once, poll);
        printf(
            "%d games at once, read every %d ms while the bot thinks, %d idle connections open: "
            "%d played to the end in %.1f s, %zu requests\n",
            at_once, static_cast<int>(poll.count()), crowd, t.finished, t.seconds,
            t.server_ms.size());
        printf("  time in the server:  median %.3f ms, 99th percentile %.3f ms, max %.3f ms\n",
               percentile(t.server_ms, 0.5), percentile(t.server_ms, 0.99),
               percentile(t.server_ms, 1.0));
        printf("  processor time:      median %.3f ms, 99th percentile %.3f ms, max %.3f ms\n",
               percentile(t.server_cpu_ms, 0.5), percentile(t.server_cpu_ms, 0.99),
               percentile(t.server_cpu_ms, 1.0));
        printf("  round trip:          median %.3f ms, 99th percentile %.3f ms, max %.3f ms\n",
               percentile(t.round_trip_ms, 0.5), percentile(t.round_trip_ms, 0.99),
               percentile(t.round_trip_ms, 1.0));
        if (others)
            printf("  idle connections the server let go (each opened again): %d\n",
                   others->reopened.load());
        if (crowd == idle) break;
    }
    {
        temp_dir dir;
        server_process server(dir / "games", {"--max-games", std::to_string(held)});
        if (server.port() == 0) return 1;
        api a(server.port());
        int made = 0;
        for (int i = 0; i < held; ++i) {
            json g = start_game(a, "roller", "white");
            if (g.is_null()) continue;
            for (int t = 0; t < 5 && !g.is_null() && g["phase"] == "play"; ++t) {
                g = play_turn(a, g["id"], g);
                if (!g.is_null()) g = wait_for_person(a, g["id"]);
            }
            a.get(game_path(g["id"]));
            ++made;
        }
        printf("%d games held (set up, up to 5 turns each): resident %s, peak %s\n", made,
               status_field(server.pid(), "VmRSS").c_str(),
               status_field(server.pid(), "VmHWM").c_str());
    }
    {
        temp_dir dir;
        server_process server(dir / "games");
        if (server.port() == 0) return 1;
        const std::string before = status_field(server.pid(), "VmRSS");
        std::vector<int> fds;
        for (int i = 0; i < idle_held; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(server.port()));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0) break;
            if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                close(fd);
                break;
            }
            fds.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        int open = 0;
        for (const int fd : fds) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 0) ++open;  // nothing to read: not closed by the server
        }
        printf("%zu idle connections opened, %d still held after 1 s: resident %s (%s before)\n",
               fds.size(), open, status_field(server.pid(), "VmRSS").c_str(), before.c_str());
        for (const int fd : fds) close(fd);
    }
    return 0;
}
