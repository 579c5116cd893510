// Speed of the board core on the bench records: making a move (also the step search's variant
// for settled positions), copying the position record, a unit's signature without the move,
// each generator, the step search's one-pass list and its first unit, and the evaluation.
#include <benchmark/benchmark.h>

#include <span>
#include <string>
#include <vector>

#include "bench/record_position.h"
#include "core/make_move.h"
#include "core/movegen.h"
#include "core/zobrist.h"
#include "search/eval.h"
#include "search/fast_paths.h"

namespace {

void start_up() {
    static bool done = false;
    if (done) return;
    build_zobrist_table(1);
    build_move_offsets();
    done = true;
}

// Every unit the search would try at the record's position: pushes, pulls, single steps.
std::vector<move_t> units_of(const position *p) {
    std::vector<move_t> list(MAX_UNITS);
    std::span<move_t> out(list);
    int n = gen_push_moves(p, out);
    n += gen_pull_moves(p, out.subspan(static_cast<size_t>(n)));
    n += gen_one_step(p, out.subspan(static_cast<size_t>(n)));
    list.resize(static_cast<size_t>(n));
    return list;
}

// make_move of every unit of the position in turn, as the step search makes them.
void BM_make_move(benchmark::State &state, const std::string &record) {
    start_up();
    bench::record_position g(record);
    position *p = g.at();
    p->steps = 0;
    const std::vector<move_t> units = units_of(p);
    size_t k = 0;
    position nxt;
    for (auto _ : state) {
        benchmark::DoNotOptimize(make_move(p, &nxt, units[k]));
        benchmark::ClobberMemory();
        if (++k == units.size()) k = 0;
    }
}

// make_move_settled, the step search's move maker below its first step, on the same units.
void BM_make_move_settled(benchmark::State &state, const std::string &record) {
    start_up();
    bench::record_position g(record);
    position *root = g.at();
    root->steps = 0;
    // A position make_move made, as every one below the search's first step is.
    const std::vector<move_t> first = units_of(root);
    position p;
    make_move(root, &p, first.back());
    p.steps = 0;
    p.ply = root->ply;
    const std::vector<move_t> units = units_of(&p);
    size_t k = 0;
    position nxt;
    for (auto _ : state) {
        benchmark::DoNotOptimize(make_move_settled(&p, &nxt, units[k]));
        benchmark::ClobberMemory();
        if (++k == units.size()) k = 0;
    }
}

// The parts of the least a step of the search costs: the copy of the position record that a
// move made from it starts with, and the signature and losses of a unit found without making it
// (what the search's duplicate test reads), on the same units as make_move_settled.
void BM_position_copy(benchmark::State &state, const std::string &record) {
    start_up();
    bench::record_position g(record);
    position *p = g.at();
    position nxt;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        nxt = *p;
        benchmark::DoNotOptimize(&nxt);
        benchmark::ClobberMemory();
    }
}

void BM_unit_signature(benchmark::State &state, const std::string &record) {
    start_up();
    bench::record_position g(record);
    position *root = g.at();
    root->steps = 0;
    const std::vector<move_t> first = units_of(root);
    position p;
    make_move(root, &p, first.back());
    p.steps = 0;
    p.ply = root->ply;
    const std::vector<move_t> units = units_of(&p);
    size_t k = 0;
    for (auto _ : state) {
        u64 lost;
        benchmark::DoNotOptimize(unit_signature_settled(&p, units[k], &lost));
        benchmark::DoNotOptimize(lost);
        if (++k == units.size()) k = 0;
    }
}

// The step search's whole list for a node (pushes, pulls, single steps in one pass), and its
// first unit alone.
void BM_search_units(benchmark::State &state, const std::string &record) {
    start_up();
    bench::record_position g(record);
    position *p = g.at();
    p->steps = 0;
    move_t list[MAX_UNITS];
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        n = gen_search_units(p, std::span<move_t>(list), true);
        benchmark::DoNotOptimize(list[0]);
    }
    state.counters["units"] = n;
}

void BM_first_search_unit(benchmark::State &state, const std::string &record) {
    start_up();
    bench::record_position g(record);
    position *p = g.at();
    p->steps = 0;
    move_t first;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(first_search_unit(p, &first, true));
        benchmark::DoNotOptimize(first);
    }
}

// A generator (each unit on its own).
template <int (*Gen)(const position *, std::span<move_t>)>
void BM_generator(benchmark::State &state, const std::string &record) {
    start_up();
    bench::record_position g(record);
    position *p = g.at();
    p->steps = 0;
    move_t list[MAX_UNITS];
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        n = Gen(p, std::span<move_t>(list));
        benchmark::DoNotOptimize(list[0]);
    }
    state.counters["units"] = n;
}

void BM_eval(benchmark::State &state, const std::string &record) {
    start_up();
    bench::record_position g(record);
    position *p = g.at();
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(search::eval(p));
    }
}

void register_all() {
    for (const std::string &record : bench::bench_records()) {
        const std::string name = bench::record_name(record);
        benchmark::RegisterBenchmark(("make_move/" + name).c_str(), BM_make_move, record);
        benchmark::RegisterBenchmark(("make_move_settled/" + name).c_str(), BM_make_move_settled,
                                     record);
        benchmark::RegisterBenchmark(("position_copy/" + name).c_str(), BM_position_copy, record);
        benchmark::RegisterBenchmark(("unit_signature/" + name).c_str(), BM_unit_signature, record);
        benchmark::RegisterBenchmark(("gen_search_units/" + name).c_str(), BM_search_units, record);
        benchmark::RegisterBenchmark(("first_search_unit/" + name).c_str(), BM_first_search_unit,
                                     record);
        benchmark::RegisterBenchmark(("gen_one_step/" + name).c_str(), BM_generator<gen_one_step>,
                                     record);
        benchmark::RegisterBenchmark(("gen_push_moves/" + name).c_str(),
                                     BM_generator<gen_push_moves>, record);
        benchmark::RegisterBenchmark(("gen_pull_moves/" + name).c_str(),
                                     BM_generator<gen_pull_moves>, record);
        benchmark::RegisterBenchmark(("eval/" + name).c_str(), BM_eval, record);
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
