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

# The options come from one table (src/app/usage.cpp): --help's usage lines, the
# completion's answer and the SYNOPSIS name the same ones, and each usage line of a
# command is a line of the SYNOPSIS. Rendered wide, so that no line wraps.
readme=$(dirname "$page")/../README.md
"$kapsul" --help >"$tmp/usage" 2>&1
MANWIDTH=2000 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | sed 's/  */ /g' >"$tmp/wide"
section() { sed -n "/^$1\$/,/^[A-Z][A-Z ']*\$/p" "$tmp/wide" | sed '1d;$d'; }
section SYNOPSIS >"$tmp/synopsis"
options_in() { grep -oE -- "(^|[ [|])--?[a-z][a-z-]*" "$1" | sed 's/^[ [|]//' | sort -u | paste -sd ' '; }
sed '/^Keys in the list:/q' "$tmp/usage" >"$tmp/usage_options"
help_options=$(options_in "$tmp/usage_options")
completed=$("$kapsul" --complete - | sort -u | paste -sd ' ')
synopsis_options=$(options_in "$tmp/synopsis")
[ "$help_options" = "$completed" ] || bad "--help names [$help_options], the completion offers [$completed]"
[ "$help_options" = "$synopsis_options" ] || bad "--help names [$help_options], the SYNOPSIS [$synopsis_options]"
sed -n "s|^Usage: $kapsul |kapsul |p; s|^       $kapsul |kapsul |p" "$tmp/usage" >"$tmp/usage_lines"
[ -s "$tmp/usage_lines" ] || bad "no usage lines in --help"
while IFS= read -r line; do
    grep -qixF " $line" "$tmp/synopsis" || bad "the usage line '$line' is not in the SYNOPSIS"
done <"$tmp/usage_lines"

# FILES names every file KAPSUL writes: the journal, the record of a send, the targets
# of Alt-M, Alt-C, --move and --copy, the pending files of Alt-R and --requeue and their
# hidden names.
section FILES >"$tmp/files"
for name in '.kapsul-INODE.journal' '.kapsul-INODE.send' 'pkapsulN.net' '.kapsul-pending-INODE-XXXXXX' \
    'Alt-M, Alt-C, --move or --copy'; do
    grep -qF -- "$name" "$tmp/files" || bad "FILES does not name $name"
done

# EXIT STATUS and the README's table of exit codes name the same options and variables
# under each code.
section 'EXIT STATUS' >"$tmp/exit"
names_in() { grep -oE -- '--[a-z][a-z-]*|WWIV_[A-Z]+' | grep -vx -- '--option' | sort -u | paste -sd ' '; }
for code in 0 1 2 3; do
    in_man=$(grep "^ $code " "$tmp/exit" | names_in)
    in_readme=$(grep "^| $code |" "$readme" | names_in)
    [ "$in_man" = "$in_readme" ] || bad "exit status $code: the man page names [$in_man], the README [$in_readme]"
done

# The notes both give as --help does: the keys terminals keep, and Alt-X's cancel.
note=$(grep '^Many terminals keep' "$tmp/usage")
[ -n "$note" ] || bad "--help gives no note on the keys terminals keep"
tr '\n' ' ' <"$readme" | sed 's/  */ /g' >"$tmp/readme_flat"
for text in "$note" 'Esc followed by a key works as Alt and that key.' 'Esc or an empty answer'; do
    grep -qF -- "$text" "$tmp/wide" || bad "the man page does not say: $text"
    grep -qF -- "$text" "$tmp/readme_flat" || bad "the README does not say: $text"
done
exit $fail
