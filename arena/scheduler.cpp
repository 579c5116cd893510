#include "arena/scheduler.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace arena {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> interrupt_seen{false};

void on_signal(int) { interrupt_seen.store(true); }

}  // namespace

void catch_interrupts() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

schedule_end run_schedule(const schedule &s) {
    std::atomic<bool> stop{false};
    std::mutex mu;
    std::condition_variable cv;
    std::deque<game_result> finished;  // by the games' threads, under mu
    std::map<int, std::thread> running;

    auto start = [&](int game) {
        game_setup g = s.setup(game);
        g.stop = &stop;
        std::error_code ec;
        fs::remove_all(g.work, ec);  // left over from an interrupted run: start the logs afresh
        running[game] = std::thread([&, g]() {
            game_result r = play_game(g);
            std::lock_guard<std::mutex> lock(mu);
            finished.push_back(std::move(r));
            cv.notify_one();
        });
    };

    bool failed = false, decided = s.decided();
    int next = 1;
    while (true) {
        // 1. Keep `jobs` games running while there are games to play.
        while (!decided && !interrupt_seen.load() && !failed &&
               static_cast<int>(running.size()) < s.jobs) {
            while (next <= s.games && s.finished_before(next)) ++next;
            if (next > s.games) break;
            start(next++);
        }
        if (running.empty()) break;

        // 2. Wait for a game to finish, looking out for Ctrl-C meanwhile.
        std::unique_lock<std::mutex> lock(mu);
        cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return !finished.empty(); });
        if (interrupt_seen.load()) stop.store(true);
        std::deque<game_result> ready;
        ready.swap(finished);
        lock.unlock();

        // 3. Hand on each finished game at once; an abandoned one leaves no trace.
        for (auto &r : ready) {
            running[r.number].join();
            running.erase(r.number);
            if (r.stopped || failed) continue;
            if (!s.finished(r)) {
                failed = true;
                stop.store(true);
                continue;
            }
            if (!decided && s.decided()) {
                decided = true;
                stop.store(true);  // the test has spoken: games still running are abandoned
            }
        }
    }
    if (failed) return schedule_end::failed;
    return interrupt_seen.load() && !decided ? schedule_end::interrupted : schedule_end::all_played;
}

}  // namespace arena
