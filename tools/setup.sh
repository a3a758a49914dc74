# Installs what the commands of ./dev need, on Debian 12. Each step returns at once when its work is done.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

as_root() {
    if ((EUID == 0)); then "$@"; else sudo "$@"; fi
}

need_packages() {
    local package missing=()
    command -v dpkg-query >/dev/null || die "this script needs Debian's package tools to install: $*"
    for package; do
        [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed* ]] || missing+=("$package")
    done
    ((${#missing[@]})) || return 0

    say "installing ${missing[*]}"
    [[ ${missing[*]} != *:i386* ]] || as_root dpkg --add-architecture i386
    as_root apt-get update -qq
    local log
    log=$(as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}" 2>&1) || die "apt-get failed: $log"
}

need_compiler() {
    need_packages cmake ninja-build g++-mingw-w64-i686-win32 doctest-dev msitools wixl python3
}

need_linters() { need_packages clang-format clang-tidy git; }

# Debian 12's QEMU 7.2 crashes threaded Wine programs. A newer one is a single static file, so it is unpacked into
# the cache, through package lists of our own: the system's package sources stay as they are.
fetch_emulator() (
    suite=$1
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/lists/partial"
    mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Origin: Debian' 'Label: Debian' | head -n 1)
    echo "deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" >"$work/list"
    private=(-qq -o "Dir::Etc::sourcelist=$work/list" -o Dir::Etc::sourceparts=- -o "Dir::State::lists=$work/lists"
        -o "Dir::Cache=$work" -o APT::Sandbox::User=root)
    cd "$work" &&
        apt-get "${private[@]}" update &&
        apt-get "${private[@]}" download "qemu-user/$suite" &&
        dpkg-deb --fsys-tarfile qemu-user_*.deb | tar -x ./usr/bin/qemu-i386 &&
        mv usr/bin/qemu-i386 "$emulator_dir/qemu-i386.new" &&
        mv "$emulator_dir/qemu-i386.new" "$emulator_dir/qemu-i386"
)

need_emulator() {
    mkdir -p "$emulator_dir"
    if [[ ! -x $emulator_dir/qemu-i386 ]]; then
        say "this kernel refuses 32-bit programs: fetching an emulator"
        # The mirror is read from the system's package lists, which a cleaned image may not have.
        [[ -n $(apt-get indextargets --format '$(REPO_URI)' 'Origin: Debian') ]] || as_root apt-get update -qq
        { fetch_emulator bookworm-backports || fetch_emulator trixie; } &>"$emulator_dir/fetch.log" ||
            die "32-bit programs need QEMU 10 here, and it could not be fetched (see $emulator_dir/fetch.log)"
    fi
    cmp -s "$tools/wine_preload.c" "$emulator_dir/preload.c" && return 0
    need_packages gcc-multilib
    say "building the emulator's helper library"
    gcc -m32 -O1 -fPIC -shared -fno-stack-protector "$tools/wine_preload.c" -o "$emulator_dir/preload.so"
    cp "$tools/wine_preload.c" "$emulator_dir/preload.c"
}

need_template_prefix() {
    local stamp
    stamp=$(cat "$tools/template.reg" <(dpkg-query -W wine32:i386) | sha256sum)
    [[ $(cat "$template_prefix.stamp" 2>/dev/null) == "$stamp" ]] && return 0

    say "creating the template Wine prefix"
    rm -rf "$template_prefix" "$template_prefix.stamp"
    mkdir -p "$template_prefix"
    # Without a home of its own, Wine would link the prefix's document folders to the user's.
    HOME=$template_prefix "$tools/sandbox" --keep "$template_prefix" sh -c \
        '"$0" wineboot --init && "$0" regedit /S "$1" && "$WINESERVER" -w' "$tools/wine" "$tools/template.reg" \
        &>"$template_prefix.log" || die "Wine could not create a prefix (see $template_prefix.log)"
    echo "$stamp" >"$template_prefix.stamp"
}

need_wine() {
    need_packages wine wine32:i386 wine64 fonts-wine xvfb
    "$wine_loader" --version &>/dev/null || need_emulator
    need_template_prefix
}
