#!/usr/bin/env bash
# Runs scripts/playserver.sh as the README gives it, waits until the server answers on its
# loopback port (the bot list, as the start page asks for it), then stops it. Exit status 0 when
# the server answered; for brand-new machines: scripts/fresh_debian.sh -- scripts/check_playserver.sh
# BOTS_BUILD_DIR is passed on; the wait for the build and the first answer is at most
# CHECK_TIMEOUT seconds (default 3600).
set -euo pipefail
cd "$(dirname "$0")/.."

# A free port on loopback: nothing answers a connection to it.
port=
for _ in $(seq 50); do
    p=$((20000 + RANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then port=$p; break; fi
done
[ -n "$port" ] || { echo "check_playserver: no free port found" >&2; exit 1; }

log=$(mktemp)
setsid bash scripts/playserver.sh --port "$port" >"$log" 2>&1 &
server=$!
stop() {
    kill -INT -- "-$server" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
}
trap 'stop; rm -f "$log"' EXIT

# ask: one GET of the bot list over bash's own TCP; prints the answer.
ask() {
    exec 3<>"/dev/tcp/127.0.0.1/$port" || return 1
    printf 'GET /api/bots HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$port" >&3
    timeout 10 cat <&3
    exec 3<&-
}

deadline=$((SECONDS + ${CHECK_TIMEOUT:-3600}))
while [ $SECONDS -lt $deadline ]; do
    if ! kill -0 "$server" 2>/dev/null; then
        cat "$log"
        echo "check_playserver: scripts/playserver.sh ended before the server answered" >&2
        exit 1
    fi
    if answer=$(ask 2>/dev/null) && [ -n "$answer" ]; then
        if head -1 <<<"$answer" | grep -q ' 200 ' && grep -q '"bots"' <<<"$answer"; then
            echo "check_playserver: playserver answered on 127.0.0.1:$port:"
            tail -1 <<<"$answer"
            echo
            exit 0
        fi
        cat "$log"
        echo "check_playserver: unexpected answer: $answer" >&2
        exit 1
    fi
    sleep 1
done
cat "$log"
echo "check_playserver: no answer within ${CHECK_TIMEOUT:-3600} s" >&2
exit 1
