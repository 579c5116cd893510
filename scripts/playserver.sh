#!/usr/bin/env bash
# Builds the bots and playserver, then starts the server on this machine only and prints the
# address to open in a browser. Games are kept in $BOTS_BUILD_DIR/games (build/release/games).
# Arguments are passed on to playserver (for example --port 9000).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BOTS_BUILD_DIR:-build/release}
echo "building seeker, roller and playserver in $build ..."
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$build" --target seeker roller playserver; } >"$log" 2>&1; then
    cat "$log"
    exit 1
fi
rm -f "$log"
trap - EXIT
echo "stop the server with Ctrl+C; the games stay in $build/games"
exec "$build/server/playserver" --games "$build/games" "$@"
