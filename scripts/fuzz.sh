#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer) and
# runs each one in turn, one process at a time. Fails when any target finds anything.
#
#   scripts/fuzz.sh [-t SECONDS] [-b BUILD_DIR] [TARGET...] [-- LIBFUZZER_FLAGS...]
#
# -t: seconds per target (default 30; 0 = no time limit, e.g. with -- -runs=N).
# -b: build directory (default build/fuzz). TARGET: seeker_record roller_record move_reader
# setup_file options (default: all). New corpus entries go to BUILD_DIR/corpus/TARGET, findings
# to BUILD_DIR/findings/; the seed corpora in fuzz/corpus/ are only read.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=30
build=build/fuzz
targets=()
extra=()
while [ $# -gt 0 ]; do
    case $1 in
        -t) seconds=$2; shift 2 ;;
        -b) build=$2; shift 2 ;;
        --) shift; extra=("$@"); break ;;
        *) targets+=("$1"); shift ;;
    esac
done
[ ${#targets[@]} -gt 0 ] || targets=(seeker_record roller_record move_reader setup_file options)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" -DBOTS_SANITIZE=ON -DBOTS_FUZZ=ON \
    -DBOTS_TESTS=OFF -DBOTS_WERROR=ON >/dev/null
cmake --build "$build" --target fuzz_targets -j "$(nproc)"

failed=()
for t in "${targets[@]}"; do
    seeds=fuzz/corpus/$t
    [ -d "$seeds" ] || { echo "no such fuzz target: $t" >&2; exit 2; }
    mkdir -p "$build/corpus/$t" "$build/findings"
    flags=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
        -artifact_prefix="$build/findings/$t-")
    case $t in
        seeker_record | roller_record) flags+=(-dict=fuzz/record.dict) ;;
        # Long enough to pass both word-list capacities (200 and 512 words), short enough to
        # keep each run quick.
        move_reader) flags+=(-dict=fuzz/record.dict -max_len=1200) ;;
    esac
    echo "=== $t (${seconds}s)"
    log=$build/findings/$t.log
    if "$build/bin/fuzz_$t" "${flags[@]}" "${extra[@]}" "$build/corpus/$t" "$seeds" >"$log" 2>&1
    then
        grep -E '^#[0-9]+[[:space:]]+DONE' "$log" || true
    else
        echo "FINDING in $t (log: $log):"
        grep -E -A30 '^==[0-9]+==ERROR|runtime error|property broken|ERROR: libFuzzer' "$log" |
            head -60 || tail -40 "$log"
        failed+=("$t")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found problems in: ${failed[*]}" >&2
    exit 1
fi
echo "fuzzing: no findings"
