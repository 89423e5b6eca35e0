#!/usr/bin/env bash
# Installs what building and testing KAPSUL needs when it is missing: with apt-get when
# running as root, otherwise it prints the exact line to run and stops.
# `deps.sh bench` adds what the benchmarks measure with.
set -euo pipefail

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

have_cmd cmake || need+=(cmake)
have_cmd ninja || need+=(ninja-build)
have_cmd g++ || need+=(g++)
have_cmd pkg-config || need+=(pkgconf)
have_cmd tmux || need+=(tmux)
have_pkg libncurses-dev || need+=(libncurses-dev)
have_pkg libgtest-dev || need+=(libgtest-dev)
have_pkg ncurses-base || need+=(ncurses-base)
have_pkg ncurses-term || need+=(ncurses-term)
have_cmd clang++ || need+=(clang)
have_pkg libclang-rt-14-dev || need+=(libclang-rt-14-dev)
have_cmd python3 || need+=(python3)
for p in mandoc groff-base man-db dpkg-dev lintian; do have_pkg $p || need+=($p); done
if [ "${1:-}" = bench ]; then
    [ -x /usr/bin/time ] || need+=(time)
    have_cmd strace || need+=(strace)
fi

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
