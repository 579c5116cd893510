// Speed of roller's move chooser: listing every move of the turn (with every entry worked out,
// as -d needs, and as a plain move request does), choosing a move, and whole runs of the built
// program from process start to printed move.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/record_position.h"
#include "core/movegen.h"
#include "core/position.h"
#include "core/stream.h"
#include "core/zobrist.h"
#include "random/roller.h"
#include "random/turn_list.h"

namespace {

// The bench records, then the roller's own test records with the longest lists.
const std::vector<std::string> &records() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> r = bench::bench_records();
        for (const char *name : {"middle.txt", "rich_push.txt", "rich_list.txt"})
            r.push_back(std::string(BOTS_ROLLER_DATA) + "/" + name);
        return r;
    }();
    return all;
}
const int RECORD_COUNT = static_cast<int>(records().size());

const std::string &record(const benchmark::State &state) {
    return records()[static_cast<size_t>(state.range(0))];
}

// The position a record asks a move for, replayed as the driver does.
position load(const std::string &path) {
    bench::record_position g(path);
    position p = *g.at();
    p.his = nullptr;  // the game behind it goes with g; the random mover never looks back
    return p;
}

void start_up() {
    static bool done = false;
    if (done) return;
    build_zobrist_table(1);
    build_move_offsets();
    done = true;
}

void list_moves(benchmark::State &state, bool count_all) {
    start_up();
    const position p = load(record(state));
    static turn_list list;
    for (auto _ : state) {
        list.build(p, count_all);
        benchmark::DoNotOptimize(list.max_steps());
    }
    state.SetLabel(bench::record_name(record(state)));
    state.counters["entries"] = list.size();
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(list.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

void BM_list_every_entry(benchmark::State &state) { list_moves(state, true); }
void BM_list_for_a_draw(benchmark::State &state) { list_moves(state, false); }
BENCHMARK(BM_list_every_entry)->DenseRange(0, RECORD_COUNT - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_list_for_a_draw)->DenseRange(0, RECORD_COUNT - 1)->Unit(benchmark::kMillisecond);

void BM_choose(benchmark::State &state) {
    start_up();
    const position p = load(record(state));
    unsigned seed = 1;
    const settings set;  // no filter, no debug lines
    roller::chooser chooser(set);
    for (auto _ : state) {
        position q = p;
        pv_t line;
        stream_seed(seed++);
        chooser.root(&q, 4, &line);
        benchmark::DoNotOptimize(line.count);
    }
    state.SetLabel(bench::record_name(record(state)));
}
BENCHMARK(BM_choose)->DenseRange(0, RECORD_COUNT - 1)->Unit(benchmark::kMillisecond);

// One run of the built program per iteration: wall time from the spawn to its exit. (Peak memory
// is not taken from here: a child started from this process inherits its resident size until
// the exec; measure it with /usr/bin/time -v instead.)
void BM_whole_run(benchmark::State &state) {
    const std::string &path = record(state);
    const bool with_debug = state.range(1) != 0;
    char dir[] = "/tmp/roller-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    // -d writes its logs in the working directory: the run is started in a directory of its own.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string program = BOTS_ROLLER_PATH;
    const char *plain[] = {program.c_str(), "-b", "-r", "1", "x", path.c_str(), nullptr};
    const char *debug[] = {program.c_str(), "-b", "-d", "-r", "1", "x", path.c_str(), nullptr};
    char *const *argv = const_cast<char *const *>(with_debug ? debug : plain);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        pid_t pid;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start roller");
            break;
        }
        int status;
        waitpid(pid, &status, 0);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    posix_spawn_file_actions_destroy(&actions);
    std::string cleanup = std::string("rm -rf ") + dir;
    if (std::system(cleanup.c_str()) != 0) state.SkipWithError("cannot remove temporary files");
    state.SetLabel(bench::record_name(path) + (with_debug ? " -d" : ""));
}
BENCHMARK(BM_whole_run)
    ->ArgsProduct({benchmark::CreateDenseRange(0, RECORD_COUNT - 1, 1), {0, 1}})
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
