#!/bin/sh
# The program and its tools configure and build on a machine without GoogleTest: only
# the tests need it. SOURCE_DIR and a scratch BUILD_DIR (emptied first).
set -eu
src=${1:?usage: build_without_gtest.sh SOURCE_DIR BUILD_DIR}
out=${2:?usage: build_without_gtest.sh SOURCE_DIR BUILD_DIR}
rm -rf "$out"
cmake -S "$src" -B "$out" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$out.log" 2>&1 || {
    cat "$out.log"
    exit 1
}
grep -q "GoogleTest not found: the tests are not built" "$out.log" || { cat "$out.log"; exit 1; }
[ ! -e "$out/tests" ] || { echo "the tests were configured" >&2; exit 1; }
ninja -C "$out" >"$out.log" 2>&1 || { cat "$out.log"; exit 1; }
"$out/kapsul" --version | grep -q "KAPSUL 1.0"
[ -x "$out/mkpkt" ]
rm -rf "$out" "$out.log"
