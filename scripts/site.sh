#!/usr/bin/env bash
# Makes the static site into build/site/: the play page and the replay page, with seeker, roller
# and the rules compiled to WebAssembly, to play against the bots with nothing but a browser.
# Any static file server serves it, under any path: every address in it is relative, and it asks
# nothing of any other site. Installs the missing Debian packages (emscripten, cmark-gfm).
#
#   scripts/site.sh [OUT_DIR]     (default build/site)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/debian_packages.sh

out=${1:-build/site}
wasm=build/platform-wasm
install_missing cmake ninja-build emscripten cmark-gfm
command -v node >/dev/null || install_missing nodejs
# emscripten's tools load Debian's node modules (acorn), which a node from elsewhere does not
# look for.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# The WebAssembly build folder scripts/platforms.sh uses too: its node bots stay as they are.
emcmake cmake -S . -B "$wasm" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOTS_TOOLS=OFF \
    -DBOTS_TESTS=OFF -DBOTS_WERROR=ON -DBOTS_SITE=ON >/dev/null
cmake --build "$wasm" -j "$(nproc)" --target site_rules site_seeker site_roller

rm -rf "$out"
mkdir -p "$out"
# Addresses made relative: "/board.js" becomes "board.js", "/" the folder's own index.
relative() { sed -E 's#(href|src)="/([^"]*)"#\1="./\2"#g; s#(href|src)="\./([^"]+)"#\1="\2"#g'; }
# The play page, given the back end that keeps the games in the browser; no icon to ask for.
relative <web/play.html |
    sed -e 's#^<script src="backend.js"></script>$#&\n<script src="rules.js"></script>\n<script src="local.js"></script>#' \
        -e 's#^</head>$#<link rel="icon" href="data:,">\n&#' >"$out/index.html"
grep -q '<script src="local.js">' "$out/index.html" ||
    { echo "site.sh: web/play.html has no backend.js script to follow" >&2; exit 1; }
sed -e 's#^</head>$#<link rel="icon" href="data:,">\n&#' web/site_replay.html >"$out/replay.html"
# The rules page, from docs/rules.md, as playserver's.
cmake -DSOURCE=docs/rules.md "-DHEADING=The rules, as the referee applies them" \
    -DCMARK="$(command -v cmark-gfm)" -DOUT="$out/rules.raw.html" -P web/rules_page.cmake
relative <"$out/rules.raw.html" | sed -e 's#^</head>$#<link rel="icon" href="data:,">\n&#' \
    >"$out/rules.html"
rm "$out/rules.raw.html"

for f in board.js board.css panel.js panel.css play.css play.js hint.js backend.js local.js \
    rules.css site_replay.js bot_worker.js; do
    cp "web/$f" "$out/"
done
for f in rules seeker roller; do
    cp "$wasm/site/$f.js" "$wasm/site/$f.wasm" "$out/"
done

# A static site: no address from the root of a server, none of another site.
if grep -nE '(href|src)="(/|https?:)' "$out"/*.html; then
    echo "site.sh: the pages above name an address that is not relative" >&2
    exit 1
fi
echo "site: $out ($(find "$out" -type f | wc -l) files, $(du -sk "$out" | cut -f1) KiB)"
