#!/usr/bin/env bash
# Costs that grow with the work, side by side with the usual tools on the same inputs: unpacking
# 10,000 and 100,000 tiny files beside `unzip -q` (wall and CPU time), and the tree of a 739 MB
# archive of 20,000 entries beside `zipinfo -1` (the answer; and the answer with the hash it is
# stored under, which the answer does not wait for). Runs are interleaved at random; medians printed
# with the ratios and the load average. Then the cost per entry of a tree at 10,000, 100,000 and
# 1,000,000 entries (read from an archive, and built in memory), which should stay flat. Inputs are
# made in $TMPDIR (default /tmp; the largest is 137 MB, so /dev/shm suits) and removed.
#   bench/archive_scaling_compare.sh [build-dir] [repetitions]
set -euo pipefail
build="${1:-build/release}"
reps="${2:-5}"
exe="$build/bench/archive_bench"
[ -x "$exe" ] || { echo "missing $exe (build the archive_bench target)" >&2; exit 1; }
for tool in unzip zipinfo; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install unzip)" >&2; exit 1; }
done
json="$(mktemp)"
trap 'rm -f "$json"' EXIT
# The first pass makes the inputs and warms the page cache; it is not counted.
QUORVEL_BENCH_KEEP=1 "$exe" --benchmark_filter='TinyExtract_Unzip|LargeTree_Zipinfo|TreeScaling_Ours/10000$' \
  >/dev/null
echo "load average before the timed runs: $(cut -d' ' -f1-3 /proc/loadavg)"
"$exe" --benchmark_filter='TinyExtract|LargeTree|TreeScaling' --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json >/dev/null
echo "load average after the timed runs: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$json" <<'PY'
import json, sys
median = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        name = "/".join(p for p in b["run_name"].split("/")
                        if p not in ("real_time", "manual_time") and not p.startswith("iterations:"))
        median[name] = (b["real_time"], b.get("cpu_ms", 0.0))
        if "us_per_entry" in b:
            median[name + "/us"] = b["us_per_entry"]
rows = [("BM_TinyExtract_Ours/10000", "BM_TinyExtract_Unzip/10000", "wall <= 0.80, CPU <= 1.20"),
        ("BM_TinyExtract_Ours/100000", "BM_TinyExtract_Unzip/100000", "wall <= 0.80, CPU <= 1.20"),
        ("BM_LargeTree_Ours", "BM_LargeTree_Zipinfo", "wall <= 1.00"),
        ("BM_LargeTree_OursStored", "BM_LargeTree_Zipinfo", "none (the answer and its hash)")]
for ours, ref, goal in rows:
    (ow, oc), (rw, rc) = median[ours], median[ref]
    print(f"{ours:<28} {ow:9.1f} ms (CPU {oc:9.1f} ms)   {ref:<29} {rw:9.1f} ms (CPU {rc:9.1f} ms)"
          f"   wall {ow / rw:5.2f}   CPU {oc / rc:5.2f}   goal {goal}")
for kind in ("Ours", "Builder"):
    per = [median[f"BM_TreeScaling_{kind}/{n}/us"] for n in (10000, 100000, 1000000)]
    print(f"BM_TreeScaling_{kind:<8} us per entry at 10k {per[0]:6.2f}, 100k {per[1]:6.2f}, 1M {per[2]:6.2f}"
          f"   1M / 10k {per[2] / per[0]:5.2f}   1M / 100k {per[2] / per[1]:5.2f}")
PY
