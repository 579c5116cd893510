#!/usr/bin/env bash
# Builds everything and runs every test. Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/debian_packages.sh
packages=(cmake ninja-build g++ libgtest-dev libbenchmark-dev libcli11-dev chromium python3
          libcpp-httplib-dev libboost-dev nlohmann-json3-dev cmark-gfm pkg-config)
# arena's cluster tests start a Dask scheduler and two workers on loopback.
packages+=(python3-distributed)
# The fresh-root check at the end makes a minimal Debian root with mmdebstrap.
packages+=(mmdebstrap)
# The install tests: the Debian package (dpkg-shlibdeps, file), lintian, the manual pages.
packages+=(dpkg-dev file lintian groff-base man-db)
# The C++ files' layout is checked with Debian's clang-format 14.
packages+=(clang-format)
# The fuzz run (at the end) builds with clang and its libFuzzer runtime.
packages+=(clang libclang-rt-14-dev)
# The viewer's browser test runs node; Debian's packages only when the machine has none.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
install_missing "${packages[@]}"

# The browser test drives Chromium with the locked packages of tests/browser.
(cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)

jobs=$(nproc)
# The release build is profile-guided: seeker and roller built instrumented, trained on the bench
# records (a few seconds), then everything built with the profiles.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOTS_WERROR=ON -DBOTS_BENCH=ON \
    -DBOTS_PGO=generate
# Every C++ file as .clang-format lays it out (clang-format 14), before the long builds.
cmake --build build/release --target format-check
cmake --build build/release -j "$jobs" --target seeker roller
bench/pgo_train.sh build/release
cmake -S . -B build/release -DBOTS_PGO=use
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -j "$jobs" --output-on-failure
# arena's tournament page in headless Chromium, served on loopback while a short tournament runs,
# then opened as a file once it has ended.
(cd tests/browser && node tournament_probe.mjs ../../build/release/bin)

# The whole suite again, bots and tests built with AddressSanitizer and UndefinedBehaviorSanitizer
# (-O1 keeps it quick). A sanitizer report ends a process with status 86, which no test expects.
# No -Werror here: GCC's -Wmaybe-uninitialized misfires in <regex> under the sanitizers, and the
# release build above already holds the code to its warnings.
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DBOTS_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
# The server's load test and the play page's browser test play whole games many times over and
# only check what the release run above checked already: here they would only take long.
ASAN_OPTIONS=exitcode=86:detect_leaks=1 UBSAN_OPTIONS=exitcode=86:print_stacktrace=1 \
    ctest --test-dir build/sanitize -j "$jobs" --output-on-failure \
    -E '^(ServerApi\.FiftyGamesAtOnce|ServerBrowser\..*)$'

# A short fuzz run: every target for 30 seconds, one after another; any finding fails.
scripts/fuzz.sh -t 30 -b build/fuzz

# --- Other platforms -----------------------------------------------------------------------------
# seeker and roller built with clang and libc++, for WebAssembly (run under node) and for 64-bit
# ARM (unsigned char; run under qemu-user) must answer bench/answers.sh's requests byte for byte as
# the release build above does. Their packages: libc++ for clang, emscripten, the ARM cross
# compiler and qemu. (Windows under wine, 32-bit x86 and big-endian s390x are checked apart:
# scripts/platforms.sh windows i686 s390x.)
install_missing clang libc++-dev libc++abi-dev emscripten g++-aarch64-linux-gnu qemu-user
scripts/platforms.sh -n build/release libcxx wasm arm64

# The static site (scripts/site.sh, in the WebAssembly build folder above), in headless Chromium
# from a static file server on loopback: first the site's worker answers the bench records as the
# release build's seeker and roller do; then whole games against roller and seeker, reloads, the
# replay page, and each record downloaded from the page replayed by the native referee; the replay
# page's address, a kept record's end and a refused line, at a desktop's size and a phone's; the
# guide in pictures.
scripts/site.sh
(cd tests/browser && node worker_probe.mjs ../../build/site ../../build/release)
(cd tests/browser && node site_probe.mjs ../../build/site ../../build/release/bin/record_referee)
(cd tests/browser && node site_edges_probe.mjs ../../build/site ../../build/release/bin/record_referee)
(cd tests/browser && node player_probe.mjs site ../../build/site)
# The site's replay tools: exploring from a position of a finished game, and its analysis in the
# worker, position by position the native seeker's (a whole game and a bench record).
(cd tests/browser && node site_analysis_probe.mjs ../../build/site ../../build/release/bin ../data/viewer/seeker-roller.txt)
(cd tests/browser && node site_analysis_probe.mjs ../../build/site ../../build/release/bin ../../bench/records/midgame.txt)
(cd tests/browser && node site_replay_probe.mjs ../../build/site)
(cd tests/browser && node guide_probe.mjs ../../build/site)

# A brand-new machine: the README's first command on a clean clone of the committed state in a
# minimal Debian root, which has no compiler, CMake or library: a missing install step fails here.
# Not inside such a root itself (scripts/fresh_debian.sh sets BOTS_FRESH_ROOT there), and only
# where chroot is allowed.
if [ -n "${BOTS_FRESH_ROOT:-}" ]; then
    echo "fresh-root check of scripts/play.sh: skipped, this already runs in a fresh root"
elif [ "$(id -u)" -eq 0 ]; then
    bash scripts/fresh_debian.sh -- scripts/play.sh
    echo "fresh-root check of scripts/play.sh: passed"
elif sudo -n true 2>/dev/null; then
    sudo -n bash scripts/fresh_debian.sh -- scripts/play.sh
    echo "fresh-root check of scripts/play.sh: passed"
else
    echo "fresh-root check of scripts/play.sh: skipped, it needs root (chroot)" >&2
fi
