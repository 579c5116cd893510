#!/usr/bin/env bash
# Builds seeker and roller for other platforms and checks that each answers bench/answers.sh's
# requests byte for byte as the native build (GCC, libstdc++, glibc) does.
#
#   scripts/platforms.sh [-n NATIVE_BUILD] PLATFORM...
#
#   libcxx   clang with libc++ instead of libstdc++ (the nearest stand-in for macOS here)
#   wasm     WebAssembly with emscripten, run under node
#   windows  64-bit Windows with mingw-w64, run under wine; also checks that the bots read their
#            record and game-state files by Windows paths (drive letters, backslashes, names
#            outside ASCII) and write their logs in the working folder
#   arm64    64-bit ARM Linux (aarch64), whose `char` has no sign
#   i686     32-bit x86 Linux: `long` and pointers of 32 bits
#   s390x    IBM Z Linux, big-endian: the bytes of every word in the other order
#            (the three Linux ones cross-built with Debian's g++ for them, linked statically and
#            run under qemu-user)
#
# Each platform is built, bots only, in build/platform-PLATFORM. The native answers come from
# NATIVE_BUILD (a build folder with seeker and roller; default: a bots-only release build made in
# build/platform-native). Installs the missing Debian packages. A request answered otherwise than
# natively is asked once more: both answers are shown, and only one given twice over the same
# way fails the platform (a launcher's own hiccup is not a difference of the bots). Exits with 1
# when a platform's answers differ, showing where.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/debian_packages.sh

native=""
if [ "${1:-}" = "-n" ]; then
    native=$2
    shift 2
fi
[ $# -gt 0 ] || { sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
for platform in "$@"; do
    case "$platform" in
    libcxx | wasm | windows | arm64 | i686 | s390x) ;;
    *) echo "unknown platform $platform (libcxx, wasm, windows, arm64, i686 or s390x)" >&2; exit 2 ;;
    esac
done

jobs=$(nproc)
bots_only=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DBOTS_TOOLS=OFF -DBOTS_TESTS=OFF -DBOTS_WERROR=ON)

# Wine: its own prefix in the build folder, no dialogs, no diagnostics on standard error.
export WINEPREFIX=$PWD/build/platform-windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Debian's wine loader sits at a fixed address (0x7d000000), 48 MiB below the room wine keeps for
# Windows' shared user data (0x7ffe0000), and Linux starts a program's heap up to 1 GiB past its
# end at random: once in some hundred starts the heap lies over that room, and wine ends with
# status 1 before the program runs, writing nothing ("failed to map the shared user data"). Without that randomness (setarch -R, where the system allows it) the
# heap always starts right after the loader. bench/answers.sh starts wine the same way. ($WINE, when
# set, is the command that starts wine instead.)
wine=(wine)
if [ -n "${WINE:-}" ]; then
    read -r -a wine <<<"$WINE"
elif setarch -R true 2>/dev/null; then
    wine=(setarch -R wine)
fi
export WINE="${wine[*]}"

# The GNU triple of a Linux platform built by cross compiler, and the qemu-user program that runs
# its programs.
declare -A cross_triple=([arm64]=aarch64-linux-gnu [i686]=i686-linux-gnu [s390x]=s390x-linux-gnu)
declare -A cross_qemu=([arm64]=qemu-aarch64 [i686]=qemu-i386 [s390x]=qemu-s390x)

build_platform() {
    local dir=build/platform-$1
    case "$1" in
    native)
        install_missing cmake ninja-build g++
        cmake -S . -B "$dir" "${bots_only[@]}"
        ;;
    libcxx)
        install_missing cmake ninja-build clang libc++-dev libc++abi-dev
        cmake -S . -B "$dir" "${bots_only[@]}" -DCMAKE_CXX_COMPILER=clang++ \
            -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS="-stdlib=libc++"
        ;;
    wasm)
        install_missing cmake ninja-build emscripten
        command -v node >/dev/null || install_missing nodejs
        # emscripten's tools load Debian's node modules (acorn), which a node from elsewhere
        # does not look for.
        export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
        emcmake cmake -S . -B "$dir" "${bots_only[@]}"
        ;;
    windows)
        install_missing cmake ninja-build g++-mingw-w64-x86-64 wine wine64
        cmake -S . -B "$dir" "${bots_only[@]}" --toolchain cmake/mingw-w64-x86_64.cmake
        [ -d "$WINEPREFIX" ] || "${wine[@]}" wineboot -i >/dev/null 2>&1
        # One wine server (and its services) for all the runs: started anew for each run, it
        # would cost seconds a request. Stopped when this script ends. (One already running for
        # this prefix serves as well.)
        wineserver -p 2>/dev/null || true
        trap 'rm -f "$reference"; wineserver -k 2>/dev/null || true' EXIT
        ;;
    arm64 | i686 | s390x)
        install_missing cmake ninja-build "g++-${cross_triple[$1]}" qemu-user
        cmake -S . -B "$dir" "${bots_only[@]}" --toolchain "cmake/${cross_triple[$1]}.cmake"
        ;;
    esac
    cmake --build "$dir" -j "$jobs" --target seeker roller
}

# bot_path DIR NAME: the built program (in DIR/bin or DIR, with the platform's suffix).
bot_path() {
    local d s
    for d in "$1/bin" "$1"; do
        for s in "" .exe .js; do
            [ -f "$d/$2$s" ] && { echo "$d/$2$s"; return; }
        done
    done
    echo "no $2 in $1" >&2
    return 1
}

if [ -z "$native" ]; then
    build_platform native
    native=build/platform-native
fi
reference=$(mktemp)
trap 'rm -f "$reference"' EXIT
started=$SECONDS
bench/answers.sh "$native" >"$reference"
echo "native answers ($native): $((SECONDS - started)) s, $(grep -c '^===' "$reference") requests"

# The Windows bots given their files by Windows paths: a record and a game-state file under a
# drive letter with backslashes and a folder name outside any one code page, and a relative path with
# backslashes. Answers and logs (in the working folder) as the native bots give them.
strip_times() { sed -E 's/^( {3}--|[ 0-9]{5})  [ 0-9.]{8}  +[0-9.]+  /\1  <time>  <speed>  /' "$@"; }
windows_paths() {
    local seeker roller native_seeker native_roller work fail=0
    seeker=$(realpath "$(bot_path build/platform-windows seeker)")
    roller=$(realpath "$(bot_path build/platform-windows roller)")
    native_seeker=$(realpath "$(bot_path "$native" seeker)")
    native_roller=$(realpath "$(bot_path "$native" roller)")
    work=$(mktemp -d)
    local folder="$work/Meine Spiele/Partie ä 棋譜"
    mkdir -p "$folder" "$work/native" "$work/windows"
    cp examples/midgame.txt "$folder/record.txt"
    printf 'tcmove=3\n' >"$folder/gamestate"
    local win="Z:${work//\//\\}"
    local rec="$win\\Meine Spiele\\Partie ä 棋譜\\record.txt" state="$win\\Meine Spiele\\Partie ä 棋譜\\gamestate"
    local want got

    # seeker: the record by an absolute Windows path; its logs in the working folder.
    want=$(cd "$work/native" && "$native_seeker" -d 5 -r 3 x "$folder/record.txt" 2>&1)
    got=$(cd "$work/windows" && "${wine[@]}" "$seeker" -d 5 -r 3 x "$rec" 2>&1) || true
    [ "$got" = "$want" ] || { echo "seeker given $rec answered '$got', not '$want'"; fail=1; }
    cmp -s "$work/native/game.log" "$work/windows/game.log" ||
        { echo "seeker's game.log in its working folder is not the native one"; fail=1; }
    cmp -s <(strip_times "$work/native/occ.log") <(strip_times "$work/windows/occ.log") ||
        { echo "seeker's occ.log in its working folder is not the native one"; fail=1; }

    # seeker: the game-state file by a Windows path. Its three seconds per move show in occ.log
    # as iterations beyond depth 8, where a search without one stops.
    rm -f "$work/windows"/*.log
    (cd "$work/windows" && "${wine[@]}" "$seeker" -r 3 x "$rec" "$state" >/dev/null 2>&1) || true
    grep -Eqs '^ +(9|[1-9][0-9])  ' "$work/windows/occ.log" ||
        { echo "seeker did not read the game state $state"; fail=1; }

    # roller: a record path relative to the working folder, with backslashes.
    want=$("$native_roller" -b -r 3 x examples/midgame.txt 2>&1)
    got=$(cd "$work" && "${wine[@]}" "$roller" -b -r 3 x "Meine Spiele\\Partie ä 棋譜\\record.txt" 2>&1) || true
    [ "$got" = "$want" ] || { echo "roller given a relative path answered '$got', not '$want'"; fail=1; }
    rm -rf "$work"
    [ $fail -ne 0 ] || echo "windows: record, game state and logs found where a Windows user expects"
    return $fail
}

# answers PLATFORM [REQUEST]: bench/answers.sh's output for the platform's build, every request or
# the one named (as its "=== " line names it).
answers() {
    local emulator=""
    [ -z "${cross_qemu[$1]:-}" ] || emulator=${cross_qemu[$1]}
    EMULATOR=$emulator ANSWERS_REQUEST=${2:-} bench/answers.sh "build/platform-$1"
}

# request NAME FILE: that request's part of an answers file, its "=== " line first.
request() { awk -v want="=== $1" '/^=== / { on = ($0 == want) } on' "$2"; }

# compare PLATFORM ANSWERS: whether the platform's answers are the native ones. Each request
# answered otherwise is asked once more and shown with both of its answers; the platform differs
# when a request is answered otherwise again. Many differing requests are a difference at once.
compare() {
    local platform=$1 given=$2 name again differ=0 differing=()
    cmp -s "$reference" "$given" && return 0
    mapfile -t differing < <(diff <(awk '/^=== / { n = $0 } { print n "\t" $0 }' "$reference") \
        <(awk '/^=== / { n = $0 } { print n "\t" $0 }' "$given") |
        sed -n 's/^[<>] === \([^\t]*\)\t.*/\1/p' | awk '!seen[$0]++')
    if [ ${#differing[@]} -gt 5 ]; then
        echo "$platform: answers DIFFER from native in ${#differing[@]} requests; first differences:"
        diff "$reference" "$given" | head -n 30 || true
        return 1
    fi
    again=$(mktemp)
    for name in "${differing[@]}"; do
        answers "$platform" "$name" >"$again"
        echo "$platform: request \"$name\" answered otherwise than natively; asked again:"
        echo "--- native"
        request "$name" "$reference" | tail -n +2
        echo "--- $platform, first"
        request "$name" "$given" | tail -n +2
        echo "--- $platform, again"
        request "$name" "$again" | tail -n +2
        if [ "$(request "$name" "$again")" = "$(request "$name" "$reference")" ]; then
            echo "--- $platform answered it as natively the second time: not counted as a difference"
        else
            echo "--- $platform answered it otherwise again: a difference"
            differ=1
        fi
    done
    rm -f "$again"
    [ $differ -eq 0 ] || echo "$platform: answers DIFFER from native"
    return $differ
}

status=0
for platform in "$@"; do
    started=$SECONDS
    build_platform "$platform"
    built=$((SECONDS - started))
    answers=$(mktemp)
    started=$SECONDS
    answers "$platform" >"$answers"
    answered=$((SECONDS - started))
    if compare "$platform" "$answers"; then
        echo "$platform: the same answers as native (built in $built s, answered in $answered s)"
    else
        status=1
    fi
    rm -f "$answers"
    if [ "$platform" = windows ]; then windows_paths || status=1; fi
done
exit $status
