#!/usr/bin/env bash
# Runs a command on a clean clone of this project inside a minimal Debian (bookworm, apt only: no
# compiler, no CMake), which is what a brand-new machine has. A README command that works here
# installs everything it needs itself.
#
#   scripts/fresh_debian.sh [-C PROJECT_DIR] [--shell] -- COMMAND...
#   scripts/fresh_debian.sh -- scripts/play.sh
#   scripts/fresh_debian.sh -- scripts/check_playserver.sh   # starts the server, asks it, stops it
#
# The root is made once with mmdebstrap (a few minutes) and kept as a tarball in
# ${XDG_CACHE_HOME:-~/.cache}/bots-fresh-debian; every run unpacks a new copy of it. The clone is
# of the committed HEAD: uncommitted changes are not in it. Needs root (chroot and mounts); the
# root reaches Debian's packages through this machine's apt sources and name servers.
# Inside the root BOTS_FRESH_ROOT=1 is set, so the test command skips its own fresh-root check there.
set -euo pipefail
proj=$(pwd) shell=0
while [ $# -gt 0 ]; do
    case "$1" in
        -C) proj=$(cd "$2" && pwd); shift 2 ;;
        --shell) shell=1; shift ;;
        --) shift; break ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || [ $shell = 1 ] || { echo "usage: fresh_debian.sh [-C DIR] [--shell] -- COMMAND..." >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "fresh_debian.sh needs root (chroot, mounts)" >&2; exit 2; }

cache=${XDG_CACHE_HOME:-$HOME/.cache}/bots-fresh-debian
tarball=$cache/bookworm-apt.tar
if [ ! -s "$tarball" ]; then
    if ! command -v mmdebstrap >/dev/null; then
        apt-get -o DPkg::Lock::Timeout=600 update -qq
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq mmdebstrap
    fi
    mkdir -p "$cache"
    echo "making a minimal Debian root once (a few minutes) ..." >&2
    mmdebstrap --quiet --variant=apt --format=tar --include=ca-certificates,git bookworm \
        "$tarball.part"
    mv "$tarball.part" "$tarball"
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/bots-fresh-debian.XXXXXX")
cleanup() {
    local m
    for m in dev/pts dev sys proc; do umount -l "$root/$m" 2>/dev/null || true; done
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT
tar -xf "$tarball" -C "$root"
# This machine's way to Debian's packages: its name servers, its sources and its apt settings
# for fetching (a proxy, say).
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
host_sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && host_sources+=("$f")
done
if [ ${#host_sources[@]} -gt 0 ]; then
    : >"$root/etc/apt/sources.list"  # the host's sources in place of the root's own
    for f in "${host_sources[@]}"; do cp "$f" "$root$f"; done
fi
for f in /etc/apt/apt.conf.d/*; do
    [ -f "$f" ] && grep -q '^Acquire::' "$f" && cp "$f" "$root/etc/apt/apt.conf.d/"
done
# Certificate authorities this machine added to Debian's (a proxy's, say): the root trusts them too,
# so npm's registry answers there as it answers here.
if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
    chroot "$root" update-ca-certificates >/dev/null
fi
# A keyring that only the host's sources name must come along too.
for k in $(grep -hoE 'Signed-By: *[^ ]+|signed-by=[^] ]+' "$root"/etc/apt/sources.list* \
           "$root"/etc/apt/sources.list.d/* 2>/dev/null | sed -E 's/^(Signed-By: *|signed-by=)//'); do
    [ -f "$k" ] && [ ! -f "$root$k" ] && mkdir -p "$root$(dirname "$k")" && cp "$k" "$root$k"
done
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
mkdir -p "$root/work"
git clone -q "$proj" "$root/work/project"
echo "fresh Debian root at $root; running in work/project: ${*:-a shell}" >&2
env=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
     TERM="${TERM:-dumb}" CI="${CI:-}" BOTS_FRESH_ROOT=1)
for v in CMAKE_BUILD_PARALLEL_LEVEL NODE_EXTRA_CA_CERTS SSL_CERT_FILE; do
    [ -n "${!v:-}" ] && env+=("$v=${!v}")
done
if [ $shell = 1 ]; then
    chroot "$root" /usr/bin/env -i "${env[@]}" bash -c 'cd /work/project && exec bash'
else
    chroot "$root" /usr/bin/env -i "${env[@]}" bash -c 'cd /work/project && "$@"' bash "$@"
fi
