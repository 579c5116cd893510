#!/usr/bin/env bash
# Builds both bots and lets them answer the sample game records of examples/.
set -euo pipefail
cd "$(dirname "$0")/.."

# The bots are built in the folder scripts/play.sh uses, configured as it configures it.
source scripts/debian_packages.sh
install_missing cmake ninja-build g++ libcli11-dev nlohmann-json3-dev
build=${BOTS_BUILD_DIR:-build/play}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOTS_TESTS=OFF -DBOTS_SERVER=OFF \
    >/dev/null
cmake --build "$build" --target seeker roller
bots=$(cd "$build/bin" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/* "$work"/
cd "$work"

show() {  # label, then the command
    local label=$1
    shift
    printf '%-44s %s\n' "$label" "$("$@")"
}
show "seeker, white setup (setup-white.txt):" "$bots/seeker" -d 4 -r 1 x setup-white.txt
show "roller, black setup from setups.txt:" "$bots/roller" -b -r 7 -1 setups.txt x setup-black.txt
show "seeker, move at depth 8 (midgame.txt):" "$bots/seeker" -d 8 -r 1 x midgame.txt
show "seeker, move within tcmove= (gamestate.txt):" "$bots/seeker" -r 1 x midgame.txt gamestate.txt
show "roller, random move (midgame.txt):" "$bots/roller" -b -r 7 x midgame.txt
echo
echo "seeker's search log (occ.log) for the last search:"
tail -n 12 occ.log
