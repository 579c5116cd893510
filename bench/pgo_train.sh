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
[ -x "$build/seeker" ] && [ -x "$build/roller" ] || { echo "no seeker/roller in $build" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Profiles add up over runs: start from none, so a retrained build forgets the old code.
find "$build" -name '*.gcda' -delete
for rec in "$here"/bench/records/*.txt; do
    "$build/seeker" -d 10 -r 1 x "$rec" >/dev/null
done
for seed in 1 2 3; do
    "$build/roller" -b -r "$seed" x "$here/tests/data/roller/middle.txt" >/dev/null
done
