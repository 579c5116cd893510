#!/usr/bin/env bash
# Every script the README or a page of docs/ tells people to run must run as it is written there:
# committed with its run bit, and starting with a line that names its interpreter.
#
#   readme_scripts_test.sh SOURCE_DIR
set -u
cd "$1" || exit 2
status=0
named=$(cat README.md docs/*.md | grep -o -E '(scripts|bench|tests)/[A-Za-z0-9_./-]+\.(sh|py)' | sort -u)
[ -n "$named" ] || { echo "the README and docs/ name no script: has their form changed?"; exit 1; }
for script in $named; do
    if [ ! -f "$script" ]; then
        echo "$script: named in the docs, but there is no such file"
        status=1
    elif [ ! -x "$script" ]; then
        echo "$script: named in the docs, but not executable (git update-index --chmod=+x $script)"
        status=1
    elif ! head -n 1 "$script" | grep -q '^#!'; then
        echo "$script: named in the docs, but its first line names no interpreter"
        status=1
    fi
done
[ "$status" -ne 0 ] || echo "every script the README and docs/ name runs as written: $(echo $named | wc -w) checked"
exit "$status"
