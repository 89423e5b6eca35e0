#!/usr/bin/env bash
# Installs what KAPSUL needs when it is missing: with apt-get when running as root,
# otherwise it prints the exact line to run and stops.
#   deps.sh build   what building and running the program needs (make, make run)
#   deps.sh test    that and what the tests and the fuzz targets need (the default)
#   deps.sh bench   that and what the benchmarks measure with
set -euo pipefail

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

build_list() {
    have_cmd cmake || need+=(cmake)
    have_cmd ninja || need+=(ninja-build)
    have_cmd g++ || need+=(g++)
    have_cmd pkg-config || need+=(pkgconf)
    have_pkg libncurses-dev || need+=(libncurses-dev)
    have_pkg ncurses-base || need+=(ncurses-base)
    have_pkg nlohmann-json3-dev || need+=(nlohmann-json3-dev)
}

test_list() {
    have_cmd tmux || need+=(tmux)
    have_pkg libgtest-dev || need+=(libgtest-dev)
    have_pkg ncurses-term || need+=(ncurses-term)
    have_cmd clang++ || need+=(clang)
    have_cmd clang-format || need+=(clang-format)
    have_pkg libclang-rt-14-dev || need+=(libclang-rt-14-dev)
    have_cmd python3 || need+=(python3)
    # the tests that run KAPSUL as a second user
    [ -x /usr/sbin/useradd ] || need+=(passwd)
    have_cmd setpriv || need+=(util-linux)
    # the power-cut tests make a small ext4 on a loop device
    have_cmd mkfs.ext4 || need+=(e2fsprogs)
    # the tests in a real xterm: a virtual X display, xterm, keys pressed in it
    have_cmd Xvfb || need+=(xvfb)
    have_cmd xterm || need+=(xterm)
    have_cmd xdotool || need+=(xdotool)
    have_cmd pgrep || need+=(procps)
    # the packaging checks: the man page, the Debian package
    for p in mandoc groff-base man-db dpkg-dev lintian; do have_pkg $p || need+=($p); done
}

bench_list() {
    have_cmd python3 || need+=(python3)
    [ -x /usr/bin/time ] || need+=(time)
    have_cmd strace || need+=(strace)
}

case "${1:-test}" in
build) build_list ;;
test) build_list; test_list ;;
bench) build_list; bench_list ;;
*) echo "usage: deps.sh [build|test|bench]" >&2; exit 2 ;;
esac

[ ${#need[@]} -eq 0 ] && exit 0

line="apt-get install -y ${need[*]}"
if [ "$(id -u)" -ne 0 ]; then
    echo "KAPSUL needs packages that are missing. Run as root:" >&2
    echo "  apt-get update && $line" >&2
    exit 1
fi
echo "Installing: ${need[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${need[@]}"
