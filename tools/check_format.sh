#!/usr/bin/env bash
# Checks the C++ sources against .clang-format (clang-format 14).
#   tools/check_format.sh BASE   only the lines changed since the revision BASE (commits
#                                and the working tree), as a change is reviewed
#   tools/check_format.sh        every file under src/, tools/ and tests/
# Prints what clang-format would change and fails when it would change anything.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
dirs=(src tools tests)

if ! command -v clang-format >/dev/null 2>&1; then
    echo "check_format: clang-format is not installed (tools/deps.sh test installs it)" >&2
    exit 2
fi

if [ $# -gt 1 ]; then
    echo "usage: tools/check_format.sh [BASE]" >&2
    exit 2
fi

if [ $# -eq 1 ]; then
    base=$1
    git rev-parse --verify --quiet "$base^{commit}" >/dev/null || {
        echo "check_format: $base is not a revision" >&2
        exit 2
    }
    # git clang-format exits 0 either way; a diff in its output is the failure.
    out=$(git clang-format --diff --extensions cpp,h "$base" -- "${dirs[@]}")
    if grep -q '^diff --git' <<<"$out"; then
        printf '%s\n' "$out"
        echo "check_format: lines changed since $base do not follow .clang-format (the diff above fixes them)" >&2
        exit 1
    fi
    echo "check_format: the lines changed since $base follow .clang-format"
    exit 0
fi

mapfile -t files < <(git ls-files -- "${dirs[@]/%//*.cpp}" "${dirs[@]/%//*.h}")
bad=()
for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" 2>/dev/null || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
    printf '%s\n' "${bad[@]}"
    echo "check_format: ${#bad[@]} of ${#files[@]} files do not follow .clang-format (clang-format -i fixes them)" >&2
    exit 1
fi
echo "check_format: all ${#files[@]} files follow .clang-format"
