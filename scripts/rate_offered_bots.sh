#!/usr/bin/env bash
# Rates the bots both front ends offer (play/offered_bots.cpp) against each other: arena plays a
# round robin of them, each at its own time per move, and its ratings (most likely Elo with 95%
# intervals, roller, the first bot, at 0) are written to play/offered_ratings.h, which the offered
# bots' table reads at build time. Commit the header it writes.
#
#   scripts/rate_offered_bots.sh [GAMES]    (default 56: one game pair per pairing of 8 bots)
#
# Environment: BOTS_BUILD_DIR (default build/release, built here if needed), RATE_JOBS (games at
# once, default 4), RATE_SEED (default 36), RATE_MAX_TURNS (default 150). The 56 games of the
# default take about 25 minutes at 4 games at once: seeker at 10 s a move plays in 14 of them.
set -euo pipefail
cd "$(dirname "$0")/.."

games=${1:-56}
build=${BOTS_BUILD_DIR:-build/release}
jobs=${RATE_JOBS:-4}
seed=${RATE_SEED:-36}
max_turns=${RATE_MAX_TURNS:-150}
header=play/offered_ratings.h

if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$jobs" --target seeker roller arena offered-bots
bin=$(realpath -- "$build/bin")

work=$(mktemp -d "${TMPDIR:-/tmp}/rate-offered.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
"$bin/offered-bots" "$bin" >"$work/bots.json"

started=$(date +%s)
"$bin/arena" --bots "$work/bots.json" --games "$games" --jobs "$jobs" --seed "$seed" \
    --max-turns "$max_turns" --keep none --quiet --out "$work/arena" | tee "$work/summary.txt"
took=$(($(date +%s) - started))

# The ratings block of the summary: "   1  seeker-3s  +512.3 +/- 140.2", the anchor "+0.0" alone.
ratings=$(awk '/^Ratings \(/ { on = 1; next }
               on && $1 ~ /^[0-9]+$/ && NF >= 3 {
                   printf "    {\"%s\", %s, %s},\n", $2, $3 + 0, (NF >= 5 ? $5 : 0) }
               on && $1 !~ /^[0-9]+$/ { on = 0 }' "$work/summary.txt")
expected=$(grep -c '"name"' "$work/bots.json")
if [ "$(printf '%s\n' "$ratings" | grep -c '{')" -ne "$expected" ]; then
    echo "rate_offered_bots: arena's summary does not rate all $expected bots" >&2
    exit 1
fi

tmp=$(mktemp "$header.XXXXXX")
cat >"$tmp" <<HEADER
// Written by scripts/rate_offered_bots.sh from arena's ratings of the offered bots: run the
// script again after changing the offered bots (play/offered_bots.cpp), rather than editing this.
// This run: $games games (a round robin, every bot at its own seconds a move, at most $max_turns
// turns), seed $seed, $jobs games at once, $((took / 60)) min $((took % 60)) s.
#pragma once

#include <vector>

namespace play {

struct offered_rating {
    const char *id;
    double elo;       // Elo, the anchor at 0
    double interval;  // half width of the 95% interval (0 for the anchor)
};

// clang-format off
inline const std::vector<offered_rating> OFFERED_RATINGS = {
$ratings
};
// clang-format on

}  // namespace play
HEADER
mv -f -- "$tmp" "$header"
echo "rate_offered_bots: $games games in $((took / 60)) min $((took % 60)) s; ratings in $header"
