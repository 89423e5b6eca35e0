#!/usr/bin/env bash
# KAPSUL's benchmarks: `make bench`, or bench/run.sh BUILD_DIR [bench.py options].
# Generates its data under BUILD_DIR/bench-data (removed afterwards) and prints one table.
set -euo pipefail

build=${1:?usage: bench/run.sh BUILD_DIR [--reps N] [--rounds N] [--only NAME,...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
for tool in kapsul mkpkt; do
    if [ ! -x "$build/$tool" ]; then
        echo "bench: $build/$tool is missing; build first (make)" >&2
        exit 1
    fi
done
command -v python3 >/dev/null || { echo "bench: python3 is needed" >&2; exit 1; }

data="$build/bench-data"
mkdir -p "$data"
# The largest file is 1 GiB; compaction writes a second copy and the reference a third.
need_kib=$((4 * 1024 * 1024))
free_kib=$(df -Pk "$data" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt "$need_kib" ]; then
    echo "bench: $((free_kib / 1024)) MiB free under $data; at least $((need_kib / 1024)) MiB are needed" >&2
    rmdir "$data" 2>/dev/null || true
    exit 1
fi
exec python3 "$here/bench.py" "$build" "$data" "$@"
