#!/usr/bin/env bash
# Builds the programs for a Debian package and makes it with CPack: build/package/bots_*.deb.
# BOTS_ARCH chooses the processors the package runs on (default x86-64-v2: the search uses the
# population-count instruction); "auto" builds for this machine only.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BOTS_BUILD_DIR:-build/package}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOTS_TESTS=OFF -DBOTS_BENCH=OFF \
    -DBOTS_ARCH="${BOTS_ARCH:-x86-64-v2}"
cmake --build "$build"
(cd "$build" && cpack -G DEB)
ls -l "$build"/*.deb
