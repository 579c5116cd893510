#!/usr/bin/env bash
# Makes the README's screenshots of the play page again: playserver with a game in progress
# against roller, photographed in headless Chromium (playwright-core, tests/browser) at a
# desktop's size (1280x800) and a phone's (390x844, touch) into docs/screenshot-desktop.png and
# docs/screenshot-phone.png.
#
#   scripts/screenshots.sh        (builds playserver, seeker and roller in build/release first)
#
# Environment: BOTS_BUILD_DIR (default build/release), CHROMIUM (default /usr/bin/chromium).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BOTS_BUILD_DIR:-build/release}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target playserver seeker roller
[ -d tests/browser/node_modules/playwright-core ] || (cd tests/browser && npm ci)

work=$(mktemp -d "${TMPDIR:-/tmp}/screenshots.XXXXXX")
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf -- "$work"
}
trap cleanup EXIT
# A free port of the loopback, named by the server's first line.
"$build/bin/playserver" --port 0 --games "$work/games" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 50); do
    grep -q 'http://127.0.0.1:' "$work/server.log" && break
    sleep 0.1
done
url=$(grep -o 'http://127.0.0.1:[0-9]*/' "$work/server.log" | head -1)
[ -n "$url" ] || { cat "$work/server.log" >&2; exit 1; }
node scripts/screenshots.mjs "$url" docs
