#!/usr/bin/env bash
# Prints everything the bots show for a set of records, with the time columns taken out, so two
# builds can be compared line by line: a change made only for speed must leave this output
# unchanged.
#
#   bench/answers.sh BUILD_DIR [RECORD...] > answers.txt
#
# Without records it uses every record of bench/records, tests/data and examples. For each
# record: seeker's answer and progress table at fixed depths and seeds, and roller's answer,
# debug lines and summary under each combination of its filters.
#
# The programs are looked for in BUILD_DIR/bin and BUILD_DIR. Builds for other platforms are run
# through their launcher, with the same output: seeker.js (WebAssembly) under node ($NODE),
# seeker.exe (Windows) under wine ($WINE; with WINEDEBUG=-all and a prefix made beforehand, so
# that wine itself writes nothing on standard error: scripts/platforms.sh sets this up; by default
# under "setarch -R wine", without the random start of the heap that now and then makes wine
# fail before the program starts, as scripts/platforms.sh explains). A Linux
# build for another processor runs under the command in $EMULATOR (qemu-user, such as
# "qemu-aarch64").
#
# ANSWERS_REQUEST=NAME: only the request of that name (as its "=== " line names it), to ask one
# request again.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/answers.sh BUILD_DIR [RECORD...]}" && pwd)
shift

# find_bot NAME: the path of the built program NAME, or nothing.
find_bot() {
    local dir suffix
    for dir in "$build/bin" "$build"; do
        for suffix in "" .exe .js; do
            if [ -f "$dir/$1$suffix" ] && { [ -n "$suffix" ] || [ -x "$dir/$1" ]; }; then
                echo "$dir/$1$suffix"
                return
            fi
        done
    done
}
seeker_built=$(find_bot seeker)
roller_built=$(find_bot roller)
if [ -z "$seeker_built" ] || [ -z "$roller_built" ]; then
    echo "no seeker/roller in $build" >&2
    exit 1
fi

if [ $# -eq 0 ]; then
    set -- "$here"/bench/records/*.txt "$here"/tests/data/search/*.txt \
        "$here"/tests/data/roller/*.txt "$here"/examples/midgame.txt
fi
SEEKER_DEPTHS=${SEEKER_DEPTHS:-"5 8"}
SEEDS=${SEEDS:-"1 7 12345"}
ROLLER_FLAGS=("" "-np" "-xn" "-xs" "-ar" "-xn -ar" "-np -xs -ar")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Copies, so that a rebuild while this runs cannot mix two builds (a WebAssembly program's .wasm
# beside its .js). Each program as a command: its launcher, then its copy.
mkdir "$work/bin"
launch() {
    local copy
    copy="$work/bin/$(basename "$1")"
    cp "$1" "$copy"
    case "$1" in
    *.js)
        [ ! -f "${1%.js}.wasm" ] || cp "${1%.js}.wasm" "$work/bin/"
        echo "${NODE:-node}" "$copy"
        ;;
    *.exe)
        if [ -n "${WINE:-}" ]; then
            echo "$WINE" "$copy"
        elif setarch -R true 2>/dev/null; then
            echo setarch -R wine "$copy"
        else
            echo wine "$copy"
        fi
        ;;
    *) echo "${EMULATOR:+$EMULATOR }$copy" ;;
    esac
}
read -r -a seeker <<<"$(launch "$seeker_built")"
read -r -a roller <<<"$(launch "$roller_built")"

# Progress rows keep their depth, score and line; elapsed seconds and speed vary run to run.
strip_times() {
    sed -E 's/^( {3}--|[ 0-9]{5})  [ 0-9.]{8}  +[0-9.]+  /\1  <time>  <speed>  /' "$@"
}

# run NAME PROGRAM ARGS...: the answer, standard error and occ.log of one run in a fresh directory.
run() {
    local name=$1
    shift
    [ -z "${ANSWERS_REQUEST:-}" ] || [ "$name" = "$ANSWERS_REQUEST" ] || return 0
    rm -f "$work"/occ.log "$work"/game.log
    echo "=== $name"
    local status=0
    (cd "$work" && "$@" >"$work/out" 2>"$work/err") || status=$?
    echo "status $status"
    echo "--- stdout"
    cat "$work/out"
    echo "--- stderr"
    cat "$work/err"
    if [ -f "$work/occ.log" ]; then
        echo "--- occ.log"
        strip_times "$work/occ.log"
    fi
}

for rec in "$@"; do
    rec=$(realpath "$rec")
    base=$(basename "$(dirname "$rec")")/$(basename "$rec")
    for seed in $SEEDS; do
        for d in $SEEKER_DEPTHS; do
            run "seeker -d $d -r $seed $base" "${seeker[@]}" -d "$d" -r "$seed" x "$rec"
        done
        for flags in "${ROLLER_FLAGS[@]}"; do
            # shellcheck disable=SC2086  # the flags are separate words
            run "roller $flags -r $seed $base" "${roller[@]}" -b $flags -r "$seed" x "$rec"
            # shellcheck disable=SC2086
            run "roller -d $flags -r $seed $base" "${roller[@]}" -b -d $flags -r "$seed" x "$rec"
        done
    done
done
