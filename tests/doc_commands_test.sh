#!/usr/bin/env bash
# The commands of the README and of docs/ that are marked to be run (a line "<!-- the tests run
# this -->" right before a ```sh block) must work as written there, from the top of a checkout
# after scripts/play.sh: each block runs with bash -e in a fresh folder that holds the project's
# examples/ and, as build/play/bin, the programs of the build under test. A line ending in
# "# prints: TEXT" must print TEXT.
#
#   doc_commands_test.sh SOURCE_DIR BIN_DIR
set -u
source=$(cd "$1" && pwd) bin=$(cd "$2" && pwd)
status=0 ran=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for page in "$source"/README.md "$source"/docs/*.md; do
    name=${page#"$source"/}
    # The marked blocks, each written to a file of its own.
    awk -v out="$work/block" '
        /^<!-- the tests run this -->$/ { marked = 1; next }
        marked && /^```sh$/ { inside = 1; n++; marked = 0; next }
        inside && /^```$/ { inside = 0; next }
        inside { print > (out "-" n ".sh"); next }
        { marked = 0 }' "$page"
    for block in "$work"/block-*.sh; do
        [ -e "$block" ] || continue
        dir="$work/run"
        rm -rf "$dir"
        mkdir -p "$dir/build/play"
        cp -r "$source/examples" "$dir/examples"
        ln -s "$bin" "$dir/build/play/bin"
        if ! (cd "$dir" && timeout 300 bash -e "$block") >"$work/out" 2>&1; then
            echo "$name: a marked command failed:"
            sed 's/^/    /' "$block"
            sed 's/^/  | /' "$work/out" | tail -n 20
            status=1
        fi
        while IFS= read -r expected; do
            grep -qF -- "$expected" "$work/out" || {
                echo "$name: expected \"$expected\" in what this printed:"
                sed 's/^/    /' "$block"
                sed 's/^/  | /' "$work/out" | tail -n 20
                status=1
            }
        done < <(sed -n 's/.*# prints: //p' "$block")
        ran=$((ran + 1))
        rm -f "$block"
    done
done
[ "$ran" -gt 0 ] || { echo "no marked command found: has the mark changed?"; exit 1; }
[ "$status" -ne 0 ] || echo "the README's and docs' marked commands work as written: $ran blocks"
exit "$status"
