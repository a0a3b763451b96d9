#!/usr/bin/env bash
# Archives side by side: our extraction beside `unzip -q` and `bsdtar -xf`, our ZIP tree beside
# `zipinfo -1` (and a cached repeat), our Unity-package tree beside `tar -tzf`. Prints the median
# of each over several runs and the ratios. Inputs are made in $TMPDIR (default /tmp) and removed.
#   bench/archive_compare.sh [build-dir] [repetitions]
set -euo pipefail
build="${1:-build/release}"
reps="${2:-5}"
exe="$build/bench/archive_bench"
[ -x "$exe" ] || { echo "missing $exe (build the archive_bench target)" >&2; exit 1; }
for tool in unzip bsdtar zipinfo tar; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install unzip libarchive-tools)" >&2; exit 1; }
done
tmp="${TMPDIR:-/tmp}"
avail_kb=$(df -Pk "$tmp" | awk 'NR==2 {print $4}')
[ "$avail_kb" -gt $((6 * 1024 * 1024)) ] || { echo "need 6 GiB free in $tmp" >&2; exit 1; }

json="$(mktemp)"
trap 'rm -f "$json"' EXIT
# The first pass makes the inputs and warms the page cache; it is not counted.
QUORVEL_BENCH_KEEP=1 "$exe" --benchmark_filter='Zipinfo|TarTzf|Extract_Unzip' >/dev/null
"$exe" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json >/dev/null

python3 - "$json" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
median = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") == "median":
        median[b["run_name"].split("/")[0]] = b["real_time"]  # milliseconds
def row(ours, ref, goal):
    o, r = median[ours], median[ref]
    print(f"{ours:<22} {o:10.1f} ms   {ref:<22} {r:10.1f} ms   ratio {o / r:5.2f}   goal {goal}")
row("BM_Extract_Ours", "BM_Extract_Unzip", "<= 1.00")
row("BM_Extract_Ours", "BM_Extract_Bsdtar", "(reference)")
row("BM_ZipTree_Ours", "BM_Zipinfo_100k", "<= 2.00")
print(f"{'BM_ZipTree_Cached':<22} {median['BM_ZipTree_Cached']:10.1f} ms   goal < 50 ms, no file opened")
row("BM_UnityTree_Ours", "BM_TarTzf_Unity", "<= 1.30")
PY
