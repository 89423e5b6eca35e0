# shellcheck shell=sh disable=SC2034
# Shared by the packaging checks: a scratch directory $tmp removed at exit, and bad()
# to report a failure and go on; a check ends with `exit $fail`.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }
