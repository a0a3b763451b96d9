#!/usr/bin/env bash
# Image previews side by side: our 300-pixel preview of a 4000×3000 JPEG beside `vipsthumbnail`
# making the same lossless WebP, and a cached repeat of our preview. Prints the median of each
# over several runs and the ratio. The picture is made in $TMPDIR (default /tmp) and removed.
#   bench/image_compare.sh [build-dir] [repetitions]
set -euo pipefail
build="${1:-build/release}"
reps="${2:-5}"
exe="$build/bench/image_bench"
[ -x "$exe" ] || { echo "missing $exe (build the image_bench target)" >&2; exit 1; }
for tool in vipsthumbnail convert; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install libvips-tools imagemagick)" >&2; exit 1; }
done

json="$(mktemp)"
trap 'rm -f "$json"' EXIT
# The first pass makes the picture and warms the page cache; it is not counted.
QUORVEL_BENCH_KEEP=1 "$exe" --benchmark_filter='Vipsthumbnail' >/dev/null
"$exe" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json >/dev/null

python3 "$(dirname "$0")/medians.py" "$json" \
  'BM_Preview300_Ours=BM_Vipsthumbnail300=<= 1.50' \
  'BM_Preview300_Ours=BM_Vipsthumbnail300_SameEffort=<= 1.50 (same WebP effort)' \
  'BM_Preview300_Worker=BM_Vipsthumbnail300=(the worker alone)' \
  'BM_Preview300_Cached==goal < 2 ms, the file not read again'
