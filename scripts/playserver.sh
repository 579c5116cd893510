#!/usr/bin/env bash
# Builds the bots and playserver, then starts the server on this machine only and prints the
# address to open in a browser. Games are kept in $BOTS_BUILD_DIR/games (build/play/games).
# Arguments are passed on to playserver (for example --port 9000).
# The build shows its progress; CMAKE_BUILD_PARALLEL_LEVEL=N limits it to N jobs at once.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/debian_packages.sh
install_missing cmake ninja-build g++ libcli11-dev libboost-dev nlohmann-json3-dev cmark-gfm pkg-config

# The folder scripts/play.sh builds in, now with the server; still without the tests.
build=${BOTS_BUILD_DIR:-build/play}
echo "building seeker, roller and playserver in $build ..."
mkdir -p "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOTS_TESTS=OFF -DBOTS_SERVER=ON \
    >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target seeker roller playserver
echo "stop the server with Ctrl+C; the games stay in $build/games"
exec "$build/bin/playserver" --games "$build/games" "$@"
