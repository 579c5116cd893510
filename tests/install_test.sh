#!/usr/bin/env bash
# The programs as users get them: installed into a prefix, from the Debian package, and their
# manual pages. Each check works in a fresh temporary folder and runs the installed programs
# from there, never those of the build folder.
#
#   install_test.sh prefix  BUILD SOURCE NAME VERSION   cmake --install, then run every program
#   install_test.sh package BUILD SOURCE NAME VERSION   cpack -G DEB, dpkg -x, run; lintian
#   install_test.sh manual  BUILD SOURCE NAME VERSION   groff warnings, man -l, every option
set -uo pipefail

mode=$1 build=$(cd "$2" && pwd) source=$3 name=$4 version=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# expect WHAT ACTUAL EXPECTED: ACTUAL must equal EXPECTED.
expect() {
    [ "$2" == "$3" ] || fail "$1: got \"$2\", expected \"$3\""
}

# run DIR PROGRAM ARGS...: runs in DIR with standard output in $out, standard error in $err and
# the exit status in $status.
run() {
    local dir=$1
    shift
    out=$(cd "$dir" && "$@" 2>"$tmp/stderr" </dev/null)
    status=$?
    err=$(cat "$tmp/stderr")
}

# A setup answer: sixteen words of a piece letter of one colour and a square of its home ranks.
is_setup() {
    local side=$1 words
    read -ra words <<<"$2"
    [ ${#words[@]} -eq 16 ] || return 1
    for w in "${words[@]}"; do
        if [ "$side" == w ]; then
            [[ $w =~ ^[RCDHME][a-h][12]$ ]] || return 1
        else
            [[ $w =~ ^[rcdhme][a-h][78]$ ]] || return 1
        fi
    done
}

# check_bots BIN DOCS: version and a setup request of each bot installed in BIN, with the sample
# files installed in DOCS; the answers must be those of the bots in the build folder.
check_bots() {
    local bin=$1 docs=$2 work
    work=$(mktemp -d "$tmp/bots.XXXX")
    cp "$docs"/examples/* "$work"/ || fail "no sample files in $docs/examples"
    # program | version option | version text on standard error
    while IFS='|' read -r bot option text; do
        run "$work" "$bin/$bot" "$option"
        expect "$bot $option: exit status" "$status" 0
        expect "$bot $option: standard error" "$err" "$text"
        expect "$bot $option: standard output" "$out" ""
    done <<'EOF'
seeker|-v|1.1
roller|-v|1.0
EOF
    # program | arguments | side of the setup
    while IFS='|' read -r bot args side; do
        read -ra argv <<<"$args"
        run "$work" "$bin/$bot" "${argv[@]}"
        expect "$bot $args: exit status" "$status" 0
        is_setup "$side" "$out" || fail "$bot $args: not a setup for $side: \"$out\""
        local installed=$out
        run "$work" "$build/bin/$bot" "${argv[@]}"
        expect "$bot $args: installed and built answers" "$installed" "$out"
    done <<'EOF'
seeker|-d 1 -r 3 -1 setups.txt x setup-white.txt|w
seeker|-d 0 -r 3 x setup-black.txt|b
roller|-b -r 7 -1 setups.txt x setup-black.txt|b
roller|-b -r 7 x setup-white.txt|w
EOF
}

# The files of an installed tree, relative to it, sorted.
tree_files() {
    (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | sort)
}

check_prefix() {
    local prefix=$tmp/prefix
    if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
        cat "$tmp/install.log"
        fail "cmake --install"
        return
    fi

    # Programs, their manual pages and documentation only: no libraries, headers, tests,
    # benches or fuzz targets.
    local f programs=()
    while read -r f; do
        case $f in
            bin/*) programs+=("${f#bin/}") ;;
            share/man/man6/*.6.gz) ;;
            share/doc/"$name"/*) ;;
            share/lintian/overrides/"$name") ;;
            libexec/"$name"/* | share/"$name"/*) ;; # run-time files of the programs
            *) fail "installed a file that has no place there: $f" ;;
        esac
    done < <(tree_files "$prefix")
    for f in "${programs[@]}"; do
        [[ $f == *test* || $f == *bench* || $f == fuzz* ]] && fail "installed $f"
        [ -f "$prefix/share/man/man6/$f.6.gz" ] || fail "bin/$f has no manual page"
    done
    for f in "$prefix"/share/man/man6/*.6.gz; do
        f=$(basename "$f" .6.gz)
        [ -x "$prefix/bin/$f" ] || fail "manual page $f.6 without the program"
    done

    # The programs found on PATH are the installed ones; the build folder is not on it.
    local work=$tmp/work
    mkdir "$work"
    export PATH="$prefix/bin:/usr/bin:/bin"
    check_bots "$prefix/bin" "$prefix/share/doc/$name"

    # program | arguments | exit status | text in standard output
    local program args code text
    while IFS='|' read -r program args code text; do
        read -ra argv <<<"$args"
        run "$work" "$program" "${argv[@]}"
        expect "$program $args: exit status" "$status" "$code"
        [[ $out == *"$text"* ]] || fail "$program $args: \"$text\" not in: $out"
    done <<EOF
record2html|--version|0|record2html $version
record2html|--help|0|usage: record2html
arena|--version|0|arena $version
arena|--help|0|usage: arena
EOF

    # One whole game between the installed bots, named as users name them.
    run "$work" arena --games 1 --jobs 1 --tcmove 1 --max-turns 30 --seed 5 --quiet --keep all \
        --out games "seeker -d 2 -r {seed}" "roller -b -r {seed}"
    expect "arena game: exit status" "$status" 0
    local lines
    lines=$(wc -l <"$work/games/results.csv" 2>/dev/null)
    expect "arena game: lines of results.csv" "$lines" 2
    [ -s "$work/games/game-0001/white/game.log" ] ||
        fail "arena game: the white bot wrote no game.log"
    run "$work" record2html --from-archive games/games.jsonl --game 1 games/game-0001.txt
    expect "record2html --from-archive: exit status" "$status" 0
    grep -q '^1w [RCDHME]' "$work/games/game-0001.txt" 2>/dev/null ||
        fail "arena game: no white setup in the archive's game 1"

    run "$work" record2html games/game-0001.txt
    expect "record2html: exit status" "$status" 0
    expect "record2html: page written" "$out" "games/game-0001.html"
    grep -q '</html>' "$work/games/game-0001.html" 2>/dev/null || fail "record2html: no page"

    # man finds every installed page in the prefix.
    for f in "${programs[@]}"; do
        run "$work" env LC_ALL=C MANPAGER=cat MANWIDTH=80 man -M "$prefix/share/man" 6 "$f"
        expect "man 6 $f: exit status" "$status" 0
        [[ $out == *"$f"* ]] || fail "man 6 $f: page not shown"
    done
}

check_package() {
    if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1
    then
        cat "$tmp/cpack.log"
        fail "cpack -G DEB"
        return
    fi
    shopt -s nullglob
    local debs=("$tmp"/pkg/*.deb)
    shopt -u nullglob
    expect "packages made" "${#debs[@]}" 1
    [ ${#debs[@]} -eq 1 ] || return
    local deb=${debs[0]}
    echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

    # field | expected value (a pattern)
    local field pattern value
    while IFS='|' read -r field pattern; do
        value=$(dpkg-deb -f "$deb" "$field")
        [[ $value =~ $pattern ]] || fail "field $field: \"$value\" does not match $pattern"
    done <<EOF
Package|^$name\$
Version|^$version\$
Architecture|^$(dpkg --print-architecture)\$
Maintainer|^[^<]+ <[^@>]+@[^>]+>\$
Section|^misc\$
Depends|(^|, )libc6 \\(>=
EOF
    value=$(dpkg-deb -f "$deb" Description)
    [ "$(wc -l <<<"$value")" -gt 2 ] || fail "no extended description: $value"

    dpkg -x "$deb" "$tmp/root" || fail "dpkg -x"
    check_bots "$tmp/root/usr/bin" "$tmp/root/usr/share/doc/$name"
    # arena of the package finds the package's keeper (beside its bin/) and plays a game.
    local bin=$tmp/root/usr/bin
    mkdir "$tmp/pkgwork"
    run "$tmp/pkgwork" "$bin/arena" --games 1 --jobs 1 --max-turns 4 --seed 5 --quiet \
        --out games "$bin/roller -b -r {seed}" "$bin/roller -b -r {seed}"
    expect "packaged arena game: exit status $err" "$status" 0

    # The package holds what cmake --install puts in a prefix.
    cmake --install "$build" --prefix "$tmp/prefix" >/dev/null 2>&1 || fail "cmake --install"
    diff <(tree_files "$tmp/prefix") <(tree_files "$tmp/root/usr") ||
        fail "the package and the installed tree differ"

    if ! command -v lintian >/dev/null; then
        fail "lintian is not installed (scripts/test.sh installs it)"
        return
    fi
    lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1
    status=$?
    grep -v '^running with root privileges' "$tmp/lintian.log"
    expect "lintian: exit status" "$status" 0
    grep -q '^E:' "$tmp/lintian.log" && fail "lintian reports errors"
}

check_manual() {
    local page program text section
    local pages=("$build"/man/*.6)
    [ -f "${pages[0]}" ] || {
        fail "no manual pages in $build/man"
        return
    }
    for page in "${pages[@]}"; do
        program=$(basename "$page" .6)
        text=$(groff -ww -z -man "$page" 2>&1) || fail "$program.6: groff failed"
        [ -z "$text" ] || fail "$program.6: groff warns: $text"
        grep -q '@[A-Z_]*@' "$page" && fail "$program.6: a variable was not filled in"
        lexgrog "$page" >/dev/null || fail "$program.6: whatis cannot read its NAME section"
        grep -q "^\.TH ${program^^} 6 .*\"$name $version\"" "$page" ||
            fail "$program.6: the title line does not name section 6 and version $version"

        text=$(LC_ALL=C MANPAGER=cat MANWIDTH=80 man -l "$page" 2>"$tmp/stderr")
        expect "man -l $program.6: exit status" "$?" 0
        expect "man -l $program.6: standard error" "$(cat "$tmp/stderr")" ""
        local sections=(NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" EXAMPLES "SEE ALSO")
        [[ $program == seeker || $program == roller ]] && sections+=("GAME RECORD")
        for section in "${sections[@]}"; do
            grep -q "^$section\$" <<<"$text" || fail "$program.6: no section $section"
        done

        # Every option the program names, in its --help or its usage line in docs/bots.md, is there.
        local options
        if [[ $program == seeker || $program == roller ]]; then
            options=$(grep "^$program " "$source/docs/bots.md" | grep -oE '[[ ]-[a-z0-9]+')
        else
            options=$("$build/bin/$program" --help 2>&1 | grep -oE '^ +--?[a-z0-9][a-z0-9-]*')
        fi
        options=$(tr -d '[ ' <<<"$options" | sort -u)
        [ -n "$options" ] || fail "$program: no options found in its usage"
        for option in $options; do
            grep -qE "(^|[^a-z0-9-])$option([^a-z0-9-]|\$)" <<<"$text" ||
                fail "$program.6: option $option not described"
        done
    done
}

case $mode in
    prefix) check_prefix ;;
    package) check_package ;;
    manual) check_manual ;;
    *)
        echo "unknown mode $mode"
        exit 2
        ;;
esac
[ "$failures" -eq 0 ] || {
    echo "$failures failures"
    exit 1
}
echo "passed"
