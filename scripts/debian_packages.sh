# Sourced by the scripts that build: install_missing PACKAGE... installs, with apt-get, those of
# the named Debian packages that are not installed yet (as root, or through sudo).
install_missing() {
    local need=() pkg
    for pkg in "$@"; do
        dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
    done
    [ ${#need[@]} -gt 0 ] || return 0
    echo "installing: ${need[*]}"
    local sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    # Another apt run (a second script, an unattended upgrade) may hold dpkg's lock: wait for it.
    $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        "${need[@]}"
}
