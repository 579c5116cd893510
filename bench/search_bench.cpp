// Speed of seeker's search on the bench records: the step search below every first move to a
// small fixed depth, and a whole move choice as `seeker -d 8 -r 1` makes it, in steps per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_run.h"
#include "bench/record_position.h"
#include "core/movegen.h"
#include "core/zobrist.h"
#include "search/step_search.h"

namespace {

constexpr unsigned SEED = 1;

// The keys a fresh `seeker -r 1` run draws (the random stream seeded as in that run).
void draw_keys() {
    build_zobrist_table(SEED);
    build_move_offsets();
}

// The keys again and the searcher of a fresh `seeker -d depth -r 1` run.
std::unique_ptr<search::searcher> fresh_run(int depth) {
    draw_keys();
    search::search_limits limits;
    limits.step_level = depth;
    return std::make_unique<search::searcher>(limits);
}

// srch below each first move to `depth` steps: one root iteration. Every pass starts from the
// same state (keys, empty tables and killers, the first moves of the depth-2 iteration), so
// every pass makes the same steps.
void BM_srch(benchmark::State &state, const std::string &record) {
    draw_keys();
    bench::record_position g(record);
    if (!g.ok()) {
        state.SkipWithError("cannot read the record");
        return;
    }
    const int depth = static_cast<int>(state.range(0));
    pv_t line{};
    u64 steps = 0, last = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto searcher = fresh_run(8);
        searcher->root(g.at(), 2, &line);  // builds the list of first moves
        searcher->nodec = 0;
        state.ResumeTiming();
        searcher->root(g.at(), depth, &line);
        steps += searcher->nodec;
        last = searcher->nodec;
    }
    state.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    state.counters["steps"] = static_cast<double>(last);
}

// A whole move choice: the record replayed and every iteration from depth 2 up.
void BM_begin_search(benchmark::State &state, const std::string &record) {
    const int depth = static_cast<int>(state.range(0));
    u64 steps = 0, last = 0;
    double searching = 0.0;
    for (auto _ : state) {
        const bench::search_result r = bench::search_record(record, depth, SEED);
        if (!r.answered) {
            state.SkipWithError("the record asks for no move");
            return;
        }
        steps += r.nodes;
        last = r.nodes;
        searching += r.seconds;
    }
    state.counters["steps/s"] = static_cast<double>(steps) / searching;
    state.counters["steps"] = static_cast<double>(last);
}

void register_all() {
    for (const std::string &record : bench::bench_records()) {
        const std::string name = bench::record_name(record);
        benchmark::RegisterBenchmark(("srch/" + name).c_str(), BM_srch, record)
            ->Arg(6)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("begin_search/" + name).c_str(), BM_begin_search, record)
            ->Arg(8)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char **argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
