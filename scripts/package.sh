#!/usr/bin/env bash
# Builds the programs for a Debian package and makes it with CPack: build/package/bots_*.deb.
# BOTS_ARCH chooses the processors the package runs on (default x86-64-v2: the search uses the
# population-count instruction); "auto" builds for this machine only.
# Installs the missing Debian packages it needs first: the compiler and libraries of every
# program, and dpkg-dev and file, with which CPack works out the package's dependencies.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/debian_packages.sh
install_missing cmake ninja-build g++ libcli11-dev libcpp-httplib-dev libboost-dev nlohmann-json3-dev cmark-gfm \
    pkg-config dpkg-dev file

build=${BOTS_BUILD_DIR:-build/package}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOTS_TESTS=OFF -DBOTS_BENCH=OFF \
    -DBOTS_ARCH="${BOTS_ARCH:-x86-64-v2}"
cmake --build "$build"
(cd "$build" && cpack -G DEB)
ls -l "$build"/*.deb
