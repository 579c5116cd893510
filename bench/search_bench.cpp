// Speed of seeker's move chooser: the evaluation, the step search to a small depth, and a whole
// depth-8 search as `seeker -d 8 -r 1` runs it, reported in steps made per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/movegen.h"
#include "core/position.h"
#include "core/zobrist.h"
#include "driver/settings.h"
#include "notation/reader.h"
#include "search/eval.h"
#include "search/search.h"
#include "search/step_search.h"

namespace {

const std::string SOURCE = BOTS_SOURCE_DIR;  // records are named from the source tree
constexpr unsigned SEED = 1;

// A replayed record: the history the search walks for repetitions and the position to move in.
struct game {
    position gme[512];
    position *cur = nullptr;
};

// Replays a game record up to its move request, as the driver does.
bool load(const std::string &name, game &g) {
    FILE *f = fopen((SOURCE + "/" + name).c_str(), "r");
    if (f == nullptr) return false;
    g.cur = &g.gme[0];
    clear_position(g.cur);
    char s[512];
    char *tok[LINE_WORDS_MAX];
    int line_no = 0;
    while (fgets(s, sizeof s, f) != nullptr) {
        ++line_no;
        char ps[512];
        std::strcpy(ps, s);
        const int tc = ParseString(s, tok);
        if (tc == 0) continue;
        const bool setup = std::strcmp(tok[0], "1w") == 0 || std::strcmp(tok[0], "1b") == 0;
        if (tc == 1) break;
        if (setup) {
            bot_insert(&g.gme[0], ps + 3, line_no);
            continue;
        }
        if (g.cur == &g.gme[511]) break;
        bot_make(g.cur, g.cur + 1, tc, tok, line_no);
        ++g.cur;
        g.cur->ply += 1;
    }
    fclose(f);
    return true;
}

// The state a fresh `seeker -d 8 -r 1` run has when its search starts.
void fresh_run(int depth) {
    build_zobrist_table(SEED);
    build_move_offsets();
    search::clear_search_state();
    step_level = depth;
    time_level = 999999.0;
    playrand = 0;
    flog = nullptr;
}

void BM_Eval(benchmark::State &state, const char *record) {
    game g;
    fresh_run(8);
    if (!load(record, g)) {
        state.SkipWithError("cannot read the record");
        return;
    }
    int sum = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(g.cur);
        sum += search::eval(g.cur);
    }
    benchmark::DoNotOptimize(sum);
}

// One iteration of the root search at a small depth; each pass opens a new generation.
void BM_RootDepth(benchmark::State &state, const char *record) {
    game g;
    fresh_run(8);
    if (!load(record, g)) {
        state.SkipWithError("cannot read the record");
        return;
    }
    const int depth = static_cast<int>(state.range(0));
    pv_t line{};
    search::root(g.cur, 2, &line);  // builds the first-move list
    u64 steps = 0;
    for (auto _ : state) {
        nodec = 0;
        abort_flag = 0;
        search::root(g.cur, depth, &line);
        steps += nodec;
    }
    state.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    state.counters["steps"] = static_cast<double>(nodec);
}

// A whole move choice with -d 8: every iteration from depth 2 up, as the program runs it.
void BM_BeginSearch(benchmark::State &state, const char *record) {
    const int depth = static_cast<int>(state.range(0));
    game g;
    fresh_run(depth);
    if (!load(record, g)) {
        state.SkipWithError("cannot read the record");
        return;
    }
    u64 steps = 0, last = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fresh_run(depth);  // the same keys again, and the stream where the program has it
        state.ResumeTiming();
        pv_t line = search::begin_search(g.cur);
        benchmark::DoNotOptimize(line);
        steps += nodec;
        last = nodec;
    }
    state.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    state.counters["steps"] = static_cast<double>(last);
}

constexpr const char OPENING[] = "tests/data/search/opening.txt";
constexpr const char MIDGAME[] = "tests/data/search/midgame.txt";
constexpr const char EXAMPLE[] = "examples/midgame.txt";

BENCHMARK_CAPTURE(BM_Eval, midgame, MIDGAME);
BENCHMARK_CAPTURE(BM_RootDepth, opening, OPENING)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RootDepth, midgame, MIDGAME)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BeginSearch, opening, OPENING)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BeginSearch, midgame, MIDGAME)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BeginSearch, example_midgame, EXAMPLE)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
