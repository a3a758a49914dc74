# Places and small helpers that the scripts share. Meant to be sourced.
tools=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")
root=$(dirname "$tools")
emulator_dir=${VELTRANO_EMULATOR_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/veltrano-setup}
template_prefix=$root/build/wine/template
wine_loader=/usr/lib/wine/wine
# The 64-bit server serves 32-bit programs too and never needs the emulator.
export WINESERVER=/usr/lib/wine/wineserver64
export VELTRANO_EMULATOR_DIR=$emulator_dir

say() { echo "==> $*" >&2; }

die() {
    echo "error: $*" >&2
    exit 1
}
