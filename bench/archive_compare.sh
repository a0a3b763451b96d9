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
check="$(mktemp -d)"
trap 'rm -rf "$json" "$check"' EXIT
# The first pass makes the inputs and warms the page cache; it is not counted.
QUORVEL_BENCH_KEEP=1 "$exe" --benchmark_filter='Zipinfo|TarTzf|Extract_Unzip' >/dev/null
# Our extraction must be byte-identical to unzip's.
QUORVEL_BENCH_KEEP=1 QUORVEL_BENCH_EXTRACT_TO="$check/ours" "$exe"
unzip -q "$tmp/quorvel-archive-bench-mixed.zip" -d "$check/unzip"
diff -r "$check/ours" "$check/unzip" >/dev/null && echo "extraction: byte-identical to unzip -q" \
  || { echo "extraction differs from unzip -q" >&2; exit 1; }
rm -rf "$check/ours" "$check/unzip"
echo "load average before the timed runs: $(cut -d' ' -f1-3 /proc/loadavg)"
# The tiny-file and large-tree runs have their own script (archive_scaling_compare.sh).
"$exe" --benchmark_filter='-TinyExtract|LargeTree' --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json >/dev/null
echo "load average after the timed runs: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 "$(dirname "$0")/medians.py" "$json" \
  'BM_Extract_Ours=BM_Extract_Unzip=<= 0.25' \
  'BM_Extract_Ours=BM_Extract_Bsdtar=<= 0.50' \
  'BM_Extract_OneThread=BM_Extract_Unzip=(one thread)' \
  'BM_ZipTree_Ours=BM_Zipinfo_100k=< 1.00' \
  'BM_ZipTree_Cached==goal < 50 ms, no file opened' \
  'BM_UnityTree_Ours=BM_TarTzf_Unity=<= 1.30'
