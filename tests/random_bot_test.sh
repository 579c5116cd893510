#!/usr/bin/env bash
# examples/random_bot.py plays ten games against roller in arena and must never lose one by a fault
# of its own (an illegal or unreadable answer, no answer, a crash or a timeout).
# Usage: random_bot_test.sh ARENA ROLLER PYTHON3 BOT
set -euo pipefail
arena=$1 roller=$2 python=$3 bot=$4
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# arena starts the bot once per move, so its start-up counts many times over: run the interpreter
# itself, not a launcher in front of it (a pyenv shim takes a second or more to start), and with
# -S, since the bot needs nothing beyond the standard library (this halves the start-up).
python=$("$python" -c 'import sys; print(sys.executable)')

"$arena" --games 10 --jobs 2 --tcmove 2 --seed 16 --out "$out/games" --quiet \
    "'$python' -S '$bot' -r {seed}" "'$roller' -b -r {seed}"

# The Python bot is A. A fault ends the game with the other bot, B, as the winner.
"$python" - "$out/games" <<'CHECK'
import csv
import pathlib
import sys

out = pathlib.Path(sys.argv[1])
faults = {"illegal", "unreadable", "no-answer", "crash", "timeout"}
with open(out / "results.csv", newline="") as f:
    rows = list(csv.DictReader(f))
bad = [r for r in rows if r["winner"] == "B" and r["reason"] in faults]
for r in bad:
    game = f"game-{int(r['game']):04d}"
    side = "white" if int(r["game"]) % 2 == 1 else "black"  # A is white in odd-numbered games
    print(f"{game}: {r['reason']} charged to the Python bot: {r['detail']}")
    print((out / f"{game}.txt").read_text(), end="")
    print((out / game / side / "stderr.log").read_text(), end="")
if len(rows) != 10:
    print(f"{len(rows)} games in results.csv, not 10")
print(f"{len(rows)} games: " + ", ".join(f"{r['winner']} {r['reason']}" for r in rows))
sys.exit(1 if bad or len(rows) != 10 else 0)
CHECK
