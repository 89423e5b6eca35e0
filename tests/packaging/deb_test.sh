#!/bin/sh
# make deb's package: its control fields, its contents (the release binary, the
# gzipped man page, the copyright file naming the licence, the completion), the
# installed binary runs, and lintian reports no error. Skipped (77) only when Debian's
# packaging tools are missing.
# deb_test.sh PACKAGE_BUILD_DIR SOURCE_DIR
set -u
build=${1:?usage: deb_test.sh BUILD_DIR SOURCE_DIR}
src=${2:?usage: deb_test.sh BUILD_DIR SOURCE_DIR}
for tool in dpkg-deb dpkg-shlibdeps dpkg-buildflags cpack; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIPPED: $tool is not installed (Debian's dpkg-dev; tools/deps.sh installs it)"
        exit 77
    fi
done
# shellcheck source=tests/packaging/lib.sh
. "$(dirname "$0")/lib.sh"

nice -n 10 "$src/tools/deb.sh" "$build" >"$tmp/built" 2>&1 || { cat "$tmp/built"; exit 1; }
arch=$(dpkg --print-architecture)
deb=$build/kapsul_1.0_$arch.deb
[ -f "$deb" ] || { cat "$tmp/built"; echo "FAIL: no $deb"; exit 1; }

dpkg-deb --info "$deb" >"$tmp/info" || bad "dpkg-deb --info failed"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = kapsul ] || bad "Package is '$(field Package)'"
[ "$(field Version)" = 1.0 ] || bad "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || bad "Architecture is '$(field Architecture)'"
field Depends | grep -q 'libncursesw6' || bad "Depends lacks the ncursesw runtime: $(field Depends)"

dpkg-deb --contents "$deb" | awk '{print $1, $2, $6}' >"$tmp/contents"
for want in "-rwxr-xr-x root/root ./usr/bin/kapsul" \
    "-rw-r--r-- root/root ./usr/share/man/man1/kapsul.1.gz" \
    "-rw-r--r-- root/root ./usr/share/doc/kapsul/copyright" \
    "-rw-r--r-- root/root ./usr/share/doc/kapsul/changelog.gz" \
    "-rw-r--r-- root/root ./usr/share/bash-completion/completions/kapsul"; do
    grep -qxF -- "$want" "$tmp/contents" || bad "not in the package: $want"
done
files=$(grep -c '^-' "$tmp/contents")
[ "$files" -eq 5 ] || { bad "the package holds $files files, not 5:"; cat "$tmp/contents"; }

dpkg-deb -x "$deb" "$tmp/root"
bin=$tmp/root/usr/bin/kapsul
version=$("$bin" --version 2>&1)
[ "$version" = "KAPSUL 1.0" ] || bad "the packaged kapsul --version printed '$version'"
# A release build: no sanitizer runtime, no debug information.
readelf -d "$bin" | grep -q 'libasan\|libubsan' && bad "the packaged binary is a sanitizer build"
readelf -S "$bin" | grep -q '\.debug_info' && bad "the packaged binary is not stripped"
gzip -t "$tmp/root/usr/share/man/man1/kapsul.1.gz" || bad "the man page is not valid gzip"
zcat "$tmp/root/usr/share/man/man1/kapsul.1.gz" | cmp -s - "$src/docs/kapsul.1" ||
    bad "the packaged man page differs from docs/kapsul.1"

# The copyright file in Debian's machine-readable form, under the licence of LICENSE.
copyright=$tmp/root/usr/share/doc/kapsul/copyright
head -n 1 "$copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    bad "the copyright file is not in the machine-readable format"
grep -qx 'License: Apache-2.0' "$copyright" || bad "the copyright file does not name Apache-2.0"
grep -qF '/usr/share/common-licenses/Apache-2.0' "$copyright" || bad "the copyright file does not point to the licence text"
grep -qiE 'all[[:space:]]+rights[[:space:]]+reserved' "$copyright" && bad "the copyright file reserves all rights"
if ! grep -q 'Version 2.0, January 2004' "$src/LICENSE" || ! grep -q 'END OF TERMS AND CONDITIONS' "$src/LICENSE"; then
    bad "LICENSE does not hold the whole Apache License 2.0"
fi
reserved=$(grep -rliE 'all[[:space:]]+rights[[:space:]]+reserved' "$src/README.md" "$src/docs" "$src/packaging" "$src/src" "$src/LICENSE")
[ -z "$reserved" ] || bad "rights reserved in: $reserved"

if command -v lintian >/dev/null 2>&1; then
    lintian --pedantic "$deb" >"$tmp/lintian" 2>/dev/null
    cat "$tmp/lintian"
    grep -q '^E: ' "$tmp/lintian" && bad "lintian reports errors"
else
    echo "lintian is not installed: its check was not run"
fi
exit $fail
