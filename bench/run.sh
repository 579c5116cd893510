#!/usr/bin/env bash
# Builds the bots with the benchmarks and measures what their speed targets name:
#  1. bench: the search's signature (total steps at depth 10, seed 1) and its speed per record;
#  2. seeker -d 10 -r 1 on the middle and late game: steps per second of the depth-10 row;
#  3. roller, one whole run (process start to printed move) on a middle game of about 20,000
#     distinct moves;
#  4. peak memory of both bots;
#  5. the micro-benchmarks (board core, step search, roller's enumeration).
#
#   bench/run.sh [BUILD_DIR]      (default build/bench; RUNS=n repetitions, default 5)
#
# The machine may be shared: every timing is the best of RUNS repetitions (the median is shown
# next to it where it is worked out here).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
runs=${RUNS:-5}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOTS_BENCH=ON -DBOTS_TESTS=OFF \
    >/dev/null
cmake --build "$build" -j "$(nproc)" \
    --target seeker roller bench core_bench search_bench roller_bench >/dev/null
build=$(cd "$build" && pwd)/bin
records=$(pwd)/bench/records
middle=$(pwd)/tests/data/roller/middle.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# best_and_median: reads numbers, one a line; prints "best B  median M" (best = smallest).
best_and_median() {
    sort -g | awk '{v[NR] = $1} END {printf "best %s  median %s\n", v[1], v[int((NR + 1) / 2)]}'
}

echo "== bench -n $runs (depth 10, seed 1)"
"$build/bench" -n "$runs"

echo
echo "== seeker -d 10 -r 1: steps per second of the depth-10 row, best of $runs"
for rec in midgame lategame; do
    for ((i = 0; i < runs; i++)); do
        rm -f occ.log
        "$build/seeker" -d 10 -r 1 x "$records/$rec.txt" >/dev/null
        awk '$1 == "10" {printf "%.0f\n", $3 * 1000}' occ.log
    done | sort -g | tail -1 | sed "s/^/$rec: /"
done

echo
echo "== roller -b -r 1 on tests/data/roller/middle.txt: whole run, 20 runs"
if perf stat -r 1 true >/dev/null 2>&1; then
    # perf starts each run itself: the time from its fork to the exit, mean of 20.
    perf stat -r 20 "$build/roller" -b -r 1 x "$middle" 2>&1 >/dev/null | grep elapsed
else
    # bash's own clock (it starts no process), though bash's fork is slower than a harness's.
    for ((i = 0; i < 20; i++)); do
        t0=$EPOCHREALTIME
        "$build/roller" -b -r 1 x "$middle" >/dev/null
        t1=$EPOCHREALTIME
        echo "$t0 $t1"
    done | awk '{printf "%.2f\n", ($2 - $1) * 1000}' | best_and_median | sed 's/$/ (ms)/'
fi
echo "(roller_bench's whole_run below starts it with posix_spawn from a small process)"

echo
echo "== peak memory (maximum resident set, kB)"
if [ -x /usr/bin/time ]; then
    # The largest list in the tests: 1.4 million entries, every one worked out under -d.
    rich=$(dirname "$middle")/rich_list.txt
    for cmd in "seeker -d 10 -r 1 x $records/midgame.txt" "roller -b -d -r 1 x $middle" \
        "roller -b -d -r 1 x $rich"; do
        kb=$(/usr/bin/time -f %M "$build/${cmd%% *}" ${cmd#* } 2>&1 >/dev/null | tail -1)
        echo "${cmd%% x *} $(basename "${cmd##* }"): $kb"
    done
else
    echo "(no /usr/bin/time)"
fi

echo
echo "== micro-benchmarks"
"$build/core_bench" --benchmark_min_time=0.05
"$build/search_bench" --benchmark_min_time=0.2
"$build/roller_bench" --benchmark_min_time=0.1
