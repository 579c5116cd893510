#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets from the sample files in examples/. Files whose
# names begin with "regression-" are inputs that once failed; they are kept as they are.
set -euo pipefail
cd "$(dirname "$0")"
ex=../examples

seed() {  # target, name, then the contents on standard input
    mkdir -p "corpus/$1"
    cat >"corpus/$1/$2"
}

# Record targets: an option byte (see each target), then a record.
for f in setup-white setup-black midgame; do
    { printf '@'; cat "$ex/$f.txt"; } | seed seeker_record "$f"
    { printf '@'; cat "$ex/$f.txt"; } | seed roller_record "$f"
done
{ printf 'A'; cat "$ex/setup-black.txt"; } | seed seeker_record setup-black-d0
{ printf 'F'; cat "$ex/setup-white.txt"; } | seed seeker_record setup-white-file-logs
{ printf 'D'; cat "$ex/midgame.txt"; } | seed seeker_record midgame-logs
{ printf 'O'; cat "$ex/midgame.txt"; } | seed roller_record midgame-filters
{ printf 'P'; cat "$ex/midgame.txt"; } | seed roller_record midgame-debug
{ printf '`'; cat "$ex/setup-black.txt"; } | seed roller_record setup-black-file-debug

# The reader: single record lines.
n=0
while IFS= read -r line; do
    n=$((n + 1))
    printf '%s\n' "$line" | seed move_reader "line-$n"
done < <(cat "$ex/midgame.txt" "$ex/setup-black.txt")

# Setup selection and the game-state file.
seed setup_file setups <"$ex/setups.txt"
seed setup_file gamestate <"$ex/gamestate.txt"

# Command lines, arguments separated by NUL bytes.
args() {  # name, then the arguments
    local name=$1
    shift
    printf '%s\0' "$@" | head -c -1 | seed options "$name"
}
args seeker-depth -d 4 -r 1 x setup-white.txt
args seeker-state -r 1 x midgame.txt gamestate.txt
args seeker-time -t 0.5 x midgame.txt
args roller-setup -b -r 7 -1 setups.txt x setup-black.txt
args roller-filters -b -np -xn -xs -ar -d -t 2 x midgame.txt
args version -v
