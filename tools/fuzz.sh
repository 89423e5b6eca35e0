#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer)
# into build/fuzz and runs each on its seed corpus.
#   tools/fuzz.sh                 every target for FUZZ_SECONDS (default 60) seconds
#   FUZZ_SECONDS=5 tools/fuzz.sh  a short run, as `make test` does
#   tools/fuzz.sh pages viewer    only the targets named
# New inputs that reach new code are kept in build/fuzz/corpus/<target>; a crash leaves
# its input in build/fuzz/crashes/<target>/ and fails the script.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build/fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(pages netlookup boardjson viewer dialogs compact bbsdata)

# Building them takes a while and prints nothing of its own: say so first.
echo "Building the fuzz targets (${targets[*]}) with clang in $build..."
CXX=${FUZZ_CXX:-clang++} cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DKAPSUL_FUZZ=ON -DKAPSUL_SANITIZE=ON -DKAPSUL_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="-O1 -fsanitize=fuzzer-no-link" >/dev/null
ninja -C "$build" $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kapsul-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
status=0
for t in "${targets[@]}"; do
    corpus=$build/corpus/$t
    crashes=$build/crashes/$t
    mkdir -p "$corpus" "$crashes"
    log=$build/fuzz_$t.log
    printf '%-10s %4ss ... ' "$t" "$seconds"
    if TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=8192 -print_final_stats=1 -artifact_prefix="$crashes/" \
        "$corpus" "$root/tests/fuzz/$t" >"$log" 2>&1; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
        echo "ok, $runs runs"
    else
        echo "FAILED (see $log; inputs in $crashes)"
        grep -m5 -E 'ERROR|fuzz check failed|runtime error' "$log" || true
        status=1
    fi
done
exit $status
