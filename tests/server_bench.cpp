// playserver's own time per request and its memory (not a test: it prints numbers).
//   server_bench [GAMES_AT_ONCE [GAMES_HELD [POLL_MS]]]    (defaults 50, 100 and 400)
// 1. GAMES_AT_ONCE scripted people play whole games against roller at once on one server on a
//    loopback port, reading their game every POLL_MS while the bot thinks (the play page reads
//    it every 400 ms); every request's time inside the server (its Server-Timing header: routing,
//    checks, the game's change, writing it to disk and the answer, without any bot's thinking;
//    by the clock and in processor time) and its round trip are noted; their median and 99th
//    percentile are printed.
// 2. A fresh server then holds GAMES_HELD games, each set up with a few turns played, and its
//    resident memory is read from /proc.
#include <algorithm>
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

}  // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int at_once = argc > 1 ? std::atoi(argv[1]) : 50;
    const int held = argc > 2 ? std::atoi(argv[2]) : 100;
    const std::chrono::milliseconds poll(argc > 3 ? std::atoi(argv[3]) : 400);
    {
        temp_dir dir;
        server_process server(dir / "games", {"--max-games", std::to_string(at_once)});
        if (server.port() == 0) return 1;
        std::mutex lock;
        std::vector<double> server_ms, server_cpu_ms, round_trip_ms;
        int finished = 0;
        std::vector<std::thread> players;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < at_once; ++i)
            players.emplace_back([&, i] {
                api a(server.port());
                a.poll = poll;
                std::vector<double> s, c, r;
                a.server_ms = &s;
                a.server_cpu_ms = &c;
                a.round_trip_ms = &r;
                json g = start_game(a, "roller", i % 2 ? "black" : "white");
                if (!g.is_null()) g = play_to_end(a, g["id"], g, 150);
                std::lock_guard<std::mutex> l(lock);
                server_ms.insert(server_ms.end(), s.begin(), s.end());
                server_cpu_ms.insert(server_cpu_ms.end(), c.begin(), c.end());
                round_trip_ms.insert(round_trip_ms.end(), r.begin(), r.end());
                if (!g.is_null() && g["phase"] == "over") ++finished;
            });
        for (auto &t : players) t.join();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        printf(
            "%d games at once, read every %d ms while the bot thinks: %d played to the end in "
            "%.1f s, %zu requests\n",
            at_once, static_cast<int>(poll.count()), finished, seconds, server_ms.size());
        printf("  time in the server:  median %.3f ms, 99th percentile %.3f ms, max %.3f ms\n",
               percentile(server_ms, 0.5), percentile(server_ms, 0.99), percentile(server_ms, 1.0));
        printf("  processor time:      median %.3f ms, 99th percentile %.3f ms, max %.3f ms\n",
               percentile(server_cpu_ms, 0.5), percentile(server_cpu_ms, 0.99),
               percentile(server_cpu_ms, 1.0));
        printf("  round trip:          median %.3f ms, 99th percentile %.3f ms\n",
               percentile(round_trip_ms, 0.5), percentile(round_trip_ms, 0.99));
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
    return 0;
}
