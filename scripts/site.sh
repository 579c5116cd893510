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
# Its target site makes the whole site (web/site.cmake), into the folder given here.
emcmake cmake -S . -B "$wasm" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOTS_TOOLS=OFF \
    -DBOTS_TESTS=OFF -DBOTS_WERROR=ON -DBOTS_SITE=ON "-DBOTS_SITE_DIR=$(realpath -m -- "$out")" \
    >/dev/null
cmake --build "$wasm" -j "$(nproc)" --target site
echo "site: $out ($(find "$out" -type f | wc -l) files, $(du -sk "$out" | cut -f1) KiB)"
