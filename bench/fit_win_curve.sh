#!/usr/bin/env bash
# Fits the win curve of the analysis (the chance that white wins at seeker's score) on games
# seeker plays against itself, and writes its two constants into play/win_curve.h:
#  1. a setup book of varied setups (bench/fit_win_curve.cpp's book), a line per game pair;
#  2. arena plays GAMES games of seeker -d PLAY_DEPTH against itself from the book, one side
#     with the game pair's seed and the other with seed 7, so that the two games of a pair
#     differ;
#  3. every decided game is analysed at DEPTH (the analysis's default depth) and the curve
#     fitted on each position's score and the game's result, four game pairs in five, and
#     checked on the fifth; the report goes to bench/win_curve_fit.txt and into the header.
#
#   bench/fit_win_curve.sh [BUILD_DIR]   (default build/release, configured with
#                                         -DBOTS_BENCH=ON)
#   GAMES (default 300), PLAY_DEPTH (6), DEPTH (8), JOBS (4), SEED (1), MAX_TURNS (200)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
games=${GAMES:-300}
play_depth=${PLAY_DEPTH:-6}
depth=${DEPTH:-8}
jobs=${JOBS:-4}
seed=${SEED:-1}
max_turns=${MAX_TURNS:-200}

cmake -S . -B "$build" -G Ninja -DBOTS_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target seeker arena fit_win_curve >/dev/null
bin=$(cd "$build" && pwd)/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin/fit_win_curve" book $(((games + 1) / 2)) "$seed" >"$work/book.txt"
"$bin/arena" --games "$games" --jobs "$jobs" --seed "$seed" --setups "$work/book.txt" \
    --max-turns "$max_turns" --keep none --quiet --out "$work/games" \
    --bot pair="$bin/seeker -d $play_depth -r {seed}" --bot other="$bin/seeker -d $play_depth -r 7" \
    >"$work/arena.txt"
"$bin/fit_win_curve" fit "$work/games/games.jsonl" "$bin/seeker" "$depth" "$jobs" \
    play/win_curve.h | tee bench/win_curve_fit.txt
