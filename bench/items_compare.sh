#!/usr/bin/env bash
# The library commands side by side: get_all_items and search_items over serve mode (the release
# program, one keep-alive connection, as the interface calls them) beside the sqlite3 command-line
# tool running the statements our readers run on the same file, at 10,000 and 100,000 items; then
# the memory of one get_all_items in a fresh program (peak beside the answer, idle PSS after it).
# Prints the medians and ratios.
#   bench/items_compare.sh [build-dir] [repetitions]
set -euo pipefail
build="${1:-build/release}"
reps="${2:-5}"
exe="$build/bench/items_serve_bench"
[ -x "$exe" ] || { echo "missing $exe (build the items_serve_bench target)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "missing sqlite3 (apt-get install sqlite3)" >&2; exit 1; }
json="$(mktemp)"
memory="$(mktemp)"
trap 'rm -f "$json" "$memory"' EXIT

echo "load average before the timed runs: $(cut -d' ' -f1-3 /proc/loadavg)"
"$exe" --benchmark_filter='BM_ServeGetAllItems|BM_ServeSearch|BM_SqliteCli' --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true --benchmark_out="$json" --benchmark_out_format=json >/dev/null
"$exe" --benchmark_filter='BM_ServeMemory' --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$memory" --benchmark_out_format=json >/dev/null
echo "load average after the timed runs: $(cut -d' ' -f1-3 /proc/loadavg)"

rows=()
for n in 10000 100000; do
  rows+=("BM_ServeGetAllItems/$n=BM_SqliteCliGetAllItems/$n=$([ $n = 10000 ] && echo '< 60 ms' || echo '< 800 ms')")
  for s in Empty Text Tag; do
    rows+=("BM_ServeSearch$s/$n=BM_SqliteCliSearch$s/$n=$([ $n = 10000 ] && echo '< 40 ms' || echo '< 250 ms')")
  done
done
rows+=("BM_SqliteCliStartOnly==the CLI's own start-up, included in its figures")
python3 "$(dirname "$0")/medians.py" "$json" "${rows[@]}"

python3 - "$memory" <<'PY'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    n = b["run_name"].split("/")[1]
    print(f"get_all_items memory at {n:>6} items: answer {b['answer_MiB']:.1f} MiB, peak extra "
          f"{b['peak_extra_MiB']:.1f} MiB = {b['peak_per_answer']:.2f}x (goal < 3x); idle PSS {b['idle_pss_MiB']:.1f} MiB, "
          f"+{b['pss_growth_5s_MiB']:.1f} MiB 5 s after, +{b['pss_growth_6_calls_MiB']:.1f} MiB after six calls (goal < 50)")
PY
