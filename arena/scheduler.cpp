#include "arena/scheduler.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "arena/cluster.h"
#include "arena/pair_task.h"
#include "arena/returned_result.h"

namespace arena {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> interrupt_seen{false};

void on_signal(int) { interrupt_seen.store(true); }

// Hands a finished game on; a game ended by a fault of ours is no result for anyone: it stops
// the tournament with a message instead, and --resume plays it again.
bool hand_on(const schedule &s, const match::game_result &r) {
    if (!r.harness_fault.empty()) {
        fprintf(stderr, "arena: game %d could not be played, through no fault of a bot: %s\n",
                r.number, r.harness_fault.c_str());
        return false;
    }
    return s.finished(r);
}

}  // namespace

void catch_interrupts() { catch_stop_signals(on_signal); }

const std::atomic<bool> &interrupt_flag() { return interrupt_seen; }

void catch_stop_signals(void (*on_stop)(int)) {
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

schedule_end run_schedule(const schedule &s) {
    std::atomic<bool> stop{false};
    std::mutex mu;
    std::condition_variable cv;
    std::deque<match::game_result> finished;  // by the games' threads, under mu
    std::map<int, std::thread> running;

    auto start = [&](int game) {
        match::game_setup g = s.setup(game);
        g.stop = &stop;
        std::error_code ec;
        fs::remove_all(g.work, ec);  // left over from an interrupted run: start the logs afresh
        running[game] = std::thread([&, g]() {
            match::game_result r = match::play_bot_game(g);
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
        std::deque<match::game_result> ready;
        ready.swap(finished);
        lock.unlock();

        // 3. Hand on each finished game at once; an abandoned one leaves no trace.
        for (auto &r : ready) {
            running[r.number].join();
            running.erase(r.number);
            if (r.stopped || failed) continue;
            if (!hand_on(s, r)) {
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

namespace {

// The games of pair `pair` (1, 2, ...) still to play.
std::vector<match::game_setup> pair_games(const schedule &s, int pair) {
    std::vector<match::game_setup> games;
    for (int game = 2 * pair - 1; game <= std::min(2 * pair, s.games); ++game)
        if (!s.finished_before(game)) games.push_back(s.setup(game));
    return games;
}

// One setup per bot command of the games still to play, for the check of the workers.
std::vector<match::game_setup> every_bot(const schedule &s) {
    std::vector<match::game_setup> bots;
    std::set<std::vector<std::string>> seen;
    for (int game = 1; game <= s.games; ++game) {
        if (s.finished_before(game)) continue;
        const match::game_setup g = s.setup(game);
        const bool new_white = seen.insert(g.command[0]).second;
        const bool new_black = seen.insert(g.command[1]).second;
        if (!new_white && !new_black) continue;
        bots.push_back(g);
        bots.back().show = nullptr;
    }
    return bots;
}

}  // namespace

int pairs_in_flight(int threads) {
    // A thread that finishes a pair starts the next at once only when the next is on its worker
    // already: waiting for arena to hear of the result and send another costs a round trip
    // through the scheduler, the bridge and arena, a good part of a short pair.
    return IN_FLIGHT_PER_THREAD * std::max(1, threads) + 2;
}

schedule_end run_schedule_on_cluster(const schedule &s, const std::string &address) {
    // 1. The bridge, and every worker able to run every bot.
    cluster c;
    std::string error;
    const std::filesystem::path program = own_program(), bridge = find_bridge(program);
    if (bridge.empty()) {
        fprintf(stderr, "arena: cannot find cluster_bridge.py beside %s or in its share folder\n",
                program.c_str());
        return schedule_end::failed;
    }
    const std::vector<match::game_setup> bots = every_bot(s);
    if (!c.connect(address, bridge, program, &error) ||
        (!bots.empty() && !c.check_workers(write_pair_task(bots), &error))) {
        fprintf(stderr, "arena: %s\n", error.c_str());
        return interrupt_seen.load() ? schedule_end::interrupted : schedule_end::failed;
    }
    printf("  on the cluster at %s: %d worker%s, %d thread%s\n", address.c_str(), c.workers(),
           c.workers() == 1 ? "" : "s", c.threads(), c.threads() == 1 ? "" : "s");
    fflush(stdout);

    std::map<int, std::vector<match::game_setup>> sent;  // by pair: tasks not reported yet
    std::map<int, int> reruns;                           // by pair: results not taken
    constexpr int MOST_RERUNS = 3;
    const int pairs = (s.games + 1) / 2;
    int next = 1;
    bool failed = false, decided = s.decided();
    while (true) {
        // 2. Keep every thread of the cluster busy, each with its next pair waiting beside it,
        //    and a few more: no more, as the tournament may be decided any time.
        while (!decided && !failed && !interrupt_seen.load() &&
               static_cast<int>(sent.size()) < pairs_in_flight(c.threads())) {
            std::vector<match::game_setup> games;
            while (next <= pairs && (games = pair_games(s, next)).empty()) ++next;
            if (next > pairs) break;
            c.submit(next, write_pair_task(games));
            sent[next++] = std::move(games);
        }
        if (sent.empty() || failed || decided || interrupt_seen.load()) break;

        // 3. Hand on each game of a pair that comes back; a pair counts once, by its number,
        //    however often the cluster ran it.
        const cluster::event e = c.next(200);
        if (e.kind == cluster::event::none) continue;
        if (e.kind == cluster::event::lost) {
            fprintf(stderr, "arena: %s\n", lost_scheduler_message(address, e.text).c_str());
            failed = true;
            break;
        }
        if (e.kind == cluster::event::error) {
            fprintf(stderr, "arena: %s\n", e.text.c_str());
            failed = true;
            break;
        }
        const auto it = sent.find(e.pair);
        if (it == sent.end()) continue;
        std::vector<match::game_result> results;
        if (e.kind == cluster::event::result) {
            // Taken only when the referee, replaying each record here, agrees with it.
            if (read_pair_result(e.text, &results, &error) && results.size() != it->second.size())
                error = "its results are not those of its games", results.clear();
            for (size_t i = 0; i < results.size(); ++i) {
                const std::string wrong =
                    results[i].number != it->second[i].number
                        ? std::string("its results are not those of its games")
                        : judge_returned_result(it->second[i], &results[i]);
                if (!wrong.empty()) {
                    error = "game " + std::to_string(it->second[i].number) + ": " + wrong;
                    results.clear();
                }
            }
            if (results.empty() && ++reruns[e.pair] <= MOST_RERUNS) {
                fprintf(stderr,
                        "arena: warning: the result of pair %d from worker %s is not taken (%s); "
                        "the pair is played again on another worker\n",
                        e.pair, e.worker.c_str(), error.c_str());
                c.submit_elsewhere(e.pair, e.worker, write_pair_task(it->second));
                continue;
            }
        }
        const std::vector<match::game_setup> games = std::move(it->second);
        sent.erase(it);
        if (results.empty()) {
            fprintf(stderr, "arena: pair %d failed on the cluster: %s\n", e.pair,
                    e.kind == cluster::event::failed ? e.text.c_str() : error.c_str());
            failed = true;
            continue;
        }
        for (size_t i = 0; i < results.size() && !failed && !decided; ++i) {
            if (i < games.size() && games[i].show)
                for (const std::string &line : results[i].record) games[i].show(line);
            if (!hand_on(s, results[i])) failed = true;
            decided = s.decided();
        }
    }
    // 4. What was sent and is still out there is abandoned, as running games are locally.
    if (!sent.empty()) c.cancel();
    if (failed) return schedule_end::failed;
    return interrupt_seen.load() && !decided ? schedule_end::interrupted : schedule_end::all_played;
}

}  // namespace arena
