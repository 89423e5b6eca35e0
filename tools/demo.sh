#!/bin/sh
# Lays a fresh demo board out and opens KAPSUL on its demo packet file from the board's
# directory, so the network lookup finds it.
#   tools/demo.sh [wwiv5] [BUILD_DIR]  (make run) the WWIV 5 board in BUILD_DIR/demo5:
#                                      config.json, data/networks.json, network 1 in
#                                      nets/demonet, the file local.net
#   tools/demo.sh wwiv4 [BUILD_DIR]    the 4.x board in BUILD_DIR/demo: network 1
#                                      (Demonet) in DATA\NETWORKS.DAT, its directory
#                                      DEMONET\, the file DEMO.NET
# BUILD_DIR is build by default; the program is built there when it is missing.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
layout=wwiv5
case "${1:-}" in
wwiv4 | wwiv5)
    layout=$1
    shift
    ;;
esac
build=${1:-$root/build}
if [ ! -x "$build/kapsul" ] || [ ! -x "$build/mkpkt" ]; then
    cmake -S "$root" -B "$build" -G Ninja >/dev/null
    ninja -C "$build" kapsul mkpkt
fi
build=$(cd "$build" && pwd)
if [ "$layout" = wwiv5 ]; then
    demo=$build/demo5
    rm -rf "$demo"
    "$build/mkpkt" board5 "$demo"
    cd "$demo"
    exec "$build/kapsul" .1 local
fi
demo=$build/demo
rm -rf "$demo"
"$build/mkpkt" board "$demo"
cd "$demo"
exec "$build/kapsul" .1 demo
