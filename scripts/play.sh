#!/usr/bin/env bash
# Builds the bots and arena, then plays one game: seeker (one second per move, from the
# game-state file) against roller, printing every move and the final board.
# An optional argument is the seed of the game: the same seed replays the same game whenever
# seeker's search is not cut short by the clock at a different point.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BOTS_BUILD_DIR:-build/release}
echo "building seeker, roller and arena in $build ..."
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$build" --target seeker roller arena; } >"$log" 2>&1; then
    cat "$log"
    exit 1
fi

out="$build/last-game"
rm -rf "$out"
seed=()
[ $# -gt 0 ] && seed=(--seed "$1")
"$build/arena/arena" --games 1 --jobs 1 --tcmove 1 --show --quiet "${seed[@]}" --out "$out" \
    "$build/seeker -r {seed}" "$build/roller -b -r {seed}"
echo "The game record, results.csv and both bots' logs are in $out/."
