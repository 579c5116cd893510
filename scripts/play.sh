#!/usr/bin/env bash
# Builds the bots, arena and record2html, then plays one game: seeker (one second per move, from
# the game-state file) against roller, printing every move and the final board.
# An optional argument is the seed of the game: the same seed replays the same game whenever
# seeker's search is not cut short by the clock at a different point.
# Installs the missing Debian packages the build needs first (a compiler, CMake, Ninja, CLI11);
# neither the tests nor playserver are built, so nothing else is needed.
# The build shows its progress; CMAKE_BUILD_PARALLEL_LEVEL=N limits it to N jobs at once.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/debian_packages.sh
install_missing cmake ninja-build g++ libcli11-dev nlohmann-json3-dev

# A folder of its own: the test command's build/release keeps its tests.
build=${BOTS_BUILD_DIR:-build/play}
echo "building seeker, roller, arena and record2html in $build ..."
mkdir -p "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOTS_TESTS=OFF -DBOTS_SERVER=OFF \
    >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target seeker roller arena record2html

out="$build/last-game"
rm -rf "$out"
seed=()
[ $# -gt 0 ] && seed=(--seed "$1")
bin=$build/bin
"$bin/arena" --games 1 --jobs 1 --tcmove 1 --show --quiet --pages "${seed[@]}" --out "$out" \
    "$bin/seeker -r {seed}" "$bin/roller -b -r {seed}"
echo "Replay it in a web browser: $out/game-0001.html (the record, results.csv and logs are in $out/)"
