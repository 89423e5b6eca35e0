#!/bin/sh
# make install's step into a temporary DESTDIR: the binary, the man page and the
# completion land under the prefix with their modes, the installed binary runs, and
# the manifest's uninstall removes exactly what was installed.
# install_test.sh BUILD_DIR SOURCE_DIR
set -u
build=${1:?usage: install_test.sh BUILD_DIR SOURCE_DIR}
src=${2:?usage: install_test.sh BUILD_DIR SOURCE_DIR}
# shellcheck source=tests/packaging/lib.sh
. "$(dirname "$0")/lib.sh"
dest=$tmp/stage
prefix=/opt/kapsul-test

DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >"$tmp/log" 2>&1 || { cat "$tmp/log"; exit 1; }

check_file() {  # path mode
    f=$dest$prefix/$1
    if [ ! -f "$f" ]; then bad "$prefix/$1 was not installed"; return; fi
    m=$(stat -c %a "$f")
    [ "$m" = "$2" ] || bad "$prefix/$1 has mode $m, not $2"
}
check_file bin/kapsul 755
check_file share/man/man1/kapsul.1 644
check_file share/bash-completion/completions/kapsul 644
# The build tools stay in the build tree; nothing lands outside the prefix.
[ -e "$dest$prefix/bin/mkpkt" ] && bad "mkpkt was installed"
outside=$(cd "$dest" && find . -type f ! -path ".$prefix/*")
[ -n "$outside" ] && bad "installed outside the prefix: $outside"

version=$("$dest$prefix/bin/kapsul" --version 2>&1)
[ "$version" = "KAPSUL 1.0" ] || bad "the installed kapsul --version printed '$version'"
MANWIDTH=80 man -l "$dest$prefix/share/man/man1/kapsul.1" 2>&1 | grep -q 'kapsul - view and edit' ||
    bad "the installed man page does not show"

DESTDIR=$dest cmake -DMANIFEST="$build/install_manifest.txt" -P "$src/cmake/uninstall.cmake" >"$tmp/log" 2>&1 ||
    { cat "$tmp/log"; bad "uninstall failed"; }
left=$(find "$dest" -type f)
[ -n "$left" ] && bad "uninstall left: $left"
exit $fail
