#!/bin/sh
# The man page: mandoc's lint, groff's warnings and man's rendering report nothing,
# lexgrog finds its NAME line, it names every option the usage text offers and the
# file kept in TMPDIR.
# manpage_test.sh MANPAGE KAPSUL_BINARY
set -u
page=${1:?usage: manpage_test.sh MANPAGE KAPSUL}
kapsul=${2:?usage: manpage_test.sh MANPAGE KAPSUL}
# shellcheck source=tests/packaging/lib.sh
. "$(dirname "$0")/lib.sh"

for tool in mandoc groff lexgrog man; do
    command -v "$tool" >/dev/null 2>&1 || bad "$tool is not installed (tools/deps.sh installs it)"
done
[ $fail -eq 0 ] || exit 1

mandoc -T lint -W style "$page" >"$tmp/lint" 2>&1 || true
[ -s "$tmp/lint" ] && { bad "mandoc -T lint:"; cat "$tmp/lint"; }
groff -man -ww -z "$page" >"$tmp/groff" 2>&1 || bad "groff exited with $?"
[ -s "$tmp/groff" ] && { bad "groff -man -ww:"; cat "$tmp/groff"; }
lexgrog "$page" >"$tmp/lexgrog" 2>&1 || { bad "lexgrog cannot parse it:"; cat "$tmp/lexgrog"; }
grep -q '"kapsul - ' "$tmp/lexgrog" || { bad "lexgrog found no NAME line for kapsul:"; cat "$tmp/lexgrog"; }
MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" >"$tmp/man" 2>"$tmp/man.err" || bad "man -l exited with $?"
[ -s "$tmp/man.err" ] && { bad "man -l warned:"; cat "$tmp/man.err"; }
for section in NAME SYNOPSIS DESCRIPTION KEYS "BOARD LAYOUTS" FILES ENVIRONMENT "EXIT STATUS" \
    "SHARING FILES WITH THE BOARD'S SOFTWARE" EXAMPLES; do
    grep -qx "$section" "$tmp/man" || bad "no section $section"
done
for var in WWIV_NET KAPSUL_DRIVE_X COMSPEC SHELL TMPDIR ESCDELAY TERM LANG; do
    grep -q "^       $var" "$tmp/man" || bad "ENVIRONMENT does not describe $var"
done
# FILES names the file kept (unlinked) in TMPDIR while the full screen is up.
sed -n '/^FILES/,/^ENVIRONMENT/p' "$tmp/man" | grep -q 'TMPDIR/kapsul-stderr-XXXXXX' ||
    bad "FILES does not name the file kept in TMPDIR"

# Every option of the usage text is in the SYNOPSIS.
"$kapsul" --help >"$tmp/usage" 2>&1
sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' "$tmp/man" >"$tmp/synopsis"
for opt in $(grep -o -- '--[a-z][a-z-]*' "$tmp/usage" | sort -u) --help --version; do
    grep -q -- "$opt" "$tmp/synopsis" || bad "the usage offers $opt, the SYNOPSIS does not"
done
exit $fail
