#!/usr/bin/env bash
# The library commands side by side: get_all_items and search_items over serve mode (the release
# program, one keep-alive connection, as the interface calls them) beside the sqlite3 command-line
# tool running the statements our readers run on the same file, at 10,000 and 100,000 items; then
# the memory of one get_all_items in a fresh program (peak beside the answer, idle PSS after it).
# The searches by share (1, 25 and 100 % of the library, by text and by tag) are timed too, with
# the processor time of each side a call. Prints the medians and ratios. With BEFORE naming another
# build of the program, its serve-mode figures are taken too, right after ours (same library, same
# CLI figures), and printed beside them.
#   [BEFORE=path/to/quorvel] bench/items_compare.sh [build-dir] [repetitions]
set -euo pipefail
build="${1:-build/release}"
reps="${2:-5}"
exe="$build/bench/items_serve_bench"
[ -x "$exe" ] || { echo "missing $exe (build the items_serve_bench target)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "missing sqlite3 (apt-get install sqlite3)" >&2; exit 1; }
json="$(mktemp)"
memory="$(mktemp)"
before="$(mktemp)"
trap 'rm -f "$json" "$memory" "$before"' EXIT

echo "load average before the timed runs: $(cut -d' ' -f1-3 /proc/loadavg)"
# Ours and the CLI's repetitions interleaved at random, so that a machine growing slower or quicker
# during the run moves both sides of a ratio alike.
"$exe" --benchmark_filter='BM_ServeGetAllItems|BM_ServeSearch|BM_SqliteCli' --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true --benchmark_out="$json" \
  --benchmark_out_format=json >/dev/null
"$exe" --benchmark_filter='BM_ServeMemory' --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$memory" --benchmark_out_format=json >/dev/null
echo "load average after the timed runs: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "${BEFORE:-}" ]; then
  QUORVEL_BINARY="$BEFORE" "$exe" --benchmark_filter='BM_ServeGetAllItems|BM_ServeSearch' \
    --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true --benchmark_out="$before" \
    --benchmark_out_format=json >/dev/null
  echo "load average after the runs of $BEFORE: $(cut -d' ' -f1-3 /proc/loadavg)"
  # Its figures join ours as BM_BeforeServe…
  python3 - "$json" "$before" <<'PY'
import json, sys
ours, before = (json.load(open(p)) for p in sys.argv[1:3])
for b in before["benchmarks"]:
    for key in ("name", "run_name"):
        b[key] = b[key].replace("BM_Serve", "BM_BeforeServe", 1)
ours["benchmarks"] += before["benchmarks"]
json.dump(ours, open(sys.argv[1], "w"))
PY
fi

rows=()
for n in 10000 100000; do
  rows+=("BM_ServeGetAllItems/$n=BM_SqliteCliGetAllItems/$n=$([ $n = 10000 ] && echo '< 60 ms' || echo '< 800 ms')")
  for s in Empty Text Tag; do
    rows+=("BM_ServeSearch$s/$n=BM_SqliteCliSearch$s/$n=$([ $n = 10000 ] && echo '< 40 ms' || echo '< 250 ms')")
  done
  for s in Text Tag; do
    for p in 1 25 100; do
      rows+=("BM_ServeSearch${s}Share/$n/$p=BM_SqliteCliSearch${s}Share/$n/$p=<= 0.5x wall, <= 1x cpu")
    done
  done
done
if [ -n "${BEFORE:-}" ]; then
  for n in 10000 100000; do
    rows+=("BM_BeforeServeGetAllItems/$n=BM_ServeGetAllItems/$n=before / ours")
    for s in Text Tag; do
      for p in 1 25 100; do
        rows+=("BM_BeforeServeSearch${s}Share/$n/$p=BM_ServeSearch${s}Share/$n/$p=before / ours")
      done
    done
  done
fi
rows+=("BM_SqliteCliStartOnly==the CLI's own start-up, included in its figures")
python3 "$(dirname "$0")/medians.py" "$json" "${rows[@]}"
python3 - "$json" <<'PY'
import json, sys
seen = set()
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    name = b["run_name"].split("/real_time")[0]
    if b.get("aggregate_name") == "median" and "selected_pct" in b and name not in seen:
        seen.add(name)
        print(f"{name:<40} selects {b['selected_pct']:5.1f} % of the library, answer {b['answer_MB']:.1f} MB")
PY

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
