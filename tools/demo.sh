#!/bin/sh
# make run: lays a fresh demo board out under BUILD_DIR/demo and opens KAPSUL on the
# demo packet file from the board's directory, so the network lookup finds it:
# network 1 (Demonet) in DATA\NETWORKS.DAT, its directory DEMONET\, the file DEMO.NET.
set -eu
build=${1:?usage: demo.sh BUILD_DIR}
build=$(cd "$build" && pwd)
demo=$build/demo
rm -rf "$demo"
"$build/mkpkt" board "$demo"
cd "$demo"
exec "$build/kapsul" .1 demo
