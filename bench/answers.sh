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
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/answers.sh BUILD_DIR [RECORD...]}" && pwd)
# The programs are in the build's bin/ (a build folder of before that: in the folder itself).
[ -x "$build/bin/seeker" ] && build=$build/bin
shift
[ -x "$build/seeker" ] && [ -x "$build/roller" ] || { echo "no seeker/roller in $build" >&2; exit 1; }

if [ $# -eq 0 ]; then
    set -- "$here"/bench/records/*.txt "$here"/tests/data/search/*.txt \
        "$here"/tests/data/roller/*.txt "$here"/examples/midgame.txt
fi
SEEKER_DEPTHS=${SEEKER_DEPTHS:-"5 8"}
SEEDS=${SEEDS:-"1 7 12345"}
ROLLER_FLAGS=("" "-np" "-xn" "-xs" "-ar" "-xn -ar" "-np -xs -ar")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Copies, so that a rebuild while this runs cannot mix two builds.
mkdir "$work/bin"
cp "$build/seeker" "$build/roller" "$work/bin/"
seeker="$work/bin/seeker"
roller="$work/bin/roller"

# Progress rows keep their depth, score and line; elapsed seconds and speed vary run to run.
strip_times() {
    sed -E 's/^( {3}--|[ 0-9]{5})  [ 0-9.]{8}  +[0-9.]+  /\1  <time>  <speed>  /' "$@"
}

# run NAME PROGRAM ARGS...: the answer, standard error and occ.log of one run in a fresh directory.
run() {
    local name=$1
    shift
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
            run "seeker -d $d -r $seed $base" "$seeker" -d "$d" -r "$seed" x "$rec"
        done
        for flags in "${ROLLER_FLAGS[@]}"; do
            # shellcheck disable=SC2086  # the flags are separate words
            run "roller $flags -r $seed $base" "$roller" -b $flags -r "$seed" x "$rec"
            # shellcheck disable=SC2086
            run "roller -d $flags -r $seed $base" "$roller" -b -d $flags -r "$seed" x "$rec"
        done
    done
done
