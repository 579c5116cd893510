#!/bin/bash
# Games a minute of one tournament locally with --jobs N and on a loopback Dask cluster of N
# workers of one thread, for each N given: how well the cluster scales against local play. The
# cluster's rate is given twice: over arena's whole run, and from the moment every worker has
# been checked (arena's "on the cluster at" line) to the end, without the start of Python, Dask
# and the check, which a short tournament feels most.
#   bench/cluster_scaling.sh BUILD_DIR GAMES N...   (e.g. build/release 400 1 2 4 8)
# Needs python3-distributed (dask-scheduler, dask-worker). Everything listens on 127.0.0.1.
set -eu
build=$(cd "$1" && pwd)
games=$2
shift 2
work=$(mktemp -d)
pids=""
stop_all() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    # A worker that lost its scheduler may linger: five seconds, then it is killed.
    tries=0
    while [ "$tries" -lt 25 ] && for p in $pids; do kill -0 "$p" 2>/dev/null && break; done; do
        sleep 0.2
        tries=$((tries + 1))
    done
    for p in $pids; do kill -KILL "$p" 2>/dev/null || true; done
    for p in $pids; do wait "$p" 2>/dev/null || true; done
    pids=""
}
trap 'stop_all; rm -rf "$work"' EXIT INT TERM
bots() { echo "$build/bin/seeker -d 3 -r {seed}"; }
now() { echo "$EPOCHREALTIME"; }
rate() { echo "$1 $2 $3" | awk '{ printf "%.1f", $1 * 60 / ($3 - $2) }'; }

for n in "$@"; do
    # Locally.
    t0=$(now)
    "$build/bin/arena" --games "$games" --seed 3 --quiet --jobs "$n" --keep none \
        --out "$work/local-$n" "$(bots)" "$build/bin/roller -b -r {seed}" >/dev/null
    t1=$(now)
    local_rate=$(rate "$games" "$t0" "$t1")

    # On a cluster of n workers.
    dir="$work/cluster-$n"
    mkdir -p "$dir"
    dask-scheduler --host 127.0.0.1 --port 0 --no-dashboard --idle-timeout 300 \
        --scheduler-file "$dir/scheduler.json" >"$dir/scheduler.log" 2>&1 &
    pids="$pids $!"
    while ! grep -q '"address"' "$dir/scheduler.json" 2>/dev/null; do sleep 0.2; done
    address=$(sed -n 's/.*"address": *"\(tcp:[^"]*\)".*/\1/p' "$dir/scheduler.json")
    w=0
    while [ "$w" -lt "$n" ]; do
        dask-worker "$address" --nthreads 1 --nworkers 1 --no-nanny --no-dashboard \
            --host 127.0.0.1 --death-timeout 60 --name "w$w" --local-directory "$dir/w$w" \
            >"$dir/w$w.log" 2>&1 &
        pids="$pids $!"
        w=$((w + 1))
    done
    w=0
    while [ "$w" -lt "$n" ]; do
        while ! grep -q "Registered to" "$dir/w$w.log" 2>/dev/null; do sleep 0.2; done
        w=$((w + 1))
    done
    t0=$(now)
    ready=""
    while IFS= read -r line; do
        case $line in *"on the cluster at"*) ready=$(now) ;; esac
    done < <("$build/bin/arena" --games "$games" --seed 3 --quiet --cluster "$address" \
        --out "$dir/t" "$(bots)" "$build/bin/roller -b -r {seed}")
    t1=$(now)
    cluster_rate=$(rate "$games" "$t0" "$t1")
    steady_rate=$(rate "$games" "$ready" "$t1")
    stop_all
    percent() { echo "$1 $2" | awk '{ printf "%.0f", 100 * $1 / $2 }'; }
    echo "$n: local --jobs $n $local_rate games/min; cluster of $n workers $cluster_rate" \
        "games/min ($(percent "$cluster_rate" "$local_rate") % of local), after the check" \
        "$steady_rate ($(percent "$steady_rate" "$local_rate") %)"
done
