#!/usr/bin/env bash
# Builds the bots and playserver, then starts the server on this machine only and prints the
# address to open in a browser. Games are kept in $BOTS_BUILD_DIR/games (build/play/games).
# Arguments are passed on to playserver (for example --port 9000).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/debian_packages.sh
install_missing cmake ninja-build g++ libcli11-dev libcpp-httplib-dev nlohmann-json3-dev pkg-config

# A folder of its own, without the tests, as scripts/play.sh builds.
build=${BOTS_BUILD_DIR:-build/play}
echo "building seeker, roller and playserver in $build ..."
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOTS_TESTS=OFF &&
       cmake --build "$build" --target seeker roller playserver; } >"$log" 2>&1; then
    cat "$log"
    exit 1
fi
rm -f "$log"
trap - EXIT
echo "stop the server with Ctrl+C; the games stay in $build/games"
exec "$build/server/playserver" --games "$build/games" "$@"
