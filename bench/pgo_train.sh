#!/usr/bin/env bash
# Trains a build configured with -DBOTS_PGO=generate: whole runs of seeker on the bench records
# as the bench searches them, and of roller on a middle game, so that every object of the two
# programs writes its profile beside it in BUILD_DIR. Then configure the same directory with
# -DBOTS_PGO=use and build again.
#
#   bench/pgo_train.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/pgo_train.sh BUILD_DIR}" && pwd)
# The programs are in the build's bin/ (a build folder of before that: in the folder itself).
bin=$build
[ -x "$build/bin/seeker" ] && bin=$build/bin
[ -x "$bin/seeker" ] && [ -x "$bin/roller" ] || { echo "no seeker/roller in $bin" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Profiles add up over runs: start from none, so a retrained build forgets the old code.
find "$build" -name '*.gcda' -delete
for rec in "$here"/bench/records/*.txt; do
    "$bin/seeker" -d 10 -r 1 x "$rec" >/dev/null
done
for seed in 1 2 3; do
    "$bin/roller" -b -r "$seed" x "$here/tests/data/roller/middle.txt" >/dev/null
done
