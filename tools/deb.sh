#!/bin/sh
# make deb: a release build with Debian's hardening flags, installed under /usr as the
# package lays it out, and packed by CPack into BUILD_DIR/kapsul_VERSION_ARCH.deb.
set -eu
build=${1:?usage: deb.sh BUILD_DIR}
src=$(cd "$(dirname "$0")/.." && pwd)
for tool in dpkg-deb dpkg-shlibdeps dpkg-buildflags; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "deb.sh: $tool is missing (Debian's dpkg-dev package); tools/deps.sh installs it" >&2
        exit 1
    fi
done
# Read only at the first configure of BUILD_DIR. hardening=+all adds bind-now to the
# default hardening.
DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_BUILD_MAINT_OPTIONS
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAPSUL_TESTS=OFF \
    -DKAPSUL_SANITIZE=OFF -DKAPSUL_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
ninja -C "$build" kapsul kapsul_package_docs >/dev/null
rm -f "$build"/kapsul_*.deb
if ! (cd "$build" && cpack -G DEB >cpack.log 2>&1); then
    cat "$build/cpack.log" >&2
    exit 1
fi
ls "$build"/kapsul_*.deb
