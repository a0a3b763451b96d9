#!/usr/bin/env python3
"""Prints the medians of a Google Benchmark JSON file side by side.

usage: medians.py RESULTS.json ROW...
  a ROW "ours=reference=goal" prints both medians and their ratio;
  a ROW "name==note" prints one median with a note.
A benchmark with an argument is named with it ("BM_X/10000"). Where both sides of a row count
"cpu_ms" (processor time a call), their medians and ratio follow on a second line.
"""
import json
import sys

data = json.load(open(sys.argv[1]))
median = {}
cpu = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") == "median":
        # "BM_X/10000/real_time" is known as "BM_X/10000", and as "BM_X" when it has no argument.
        parts = [p for p in b["run_name"].split("/")
                 if p not in ("real_time", "manual_time") and not p.startswith("iterations:")]
        median["/".join(parts)] = b["real_time"]  # milliseconds
        median.setdefault(parts[0], b["real_time"])
        if "cpu_ms" in b:
            cpu["/".join(parts)] = b["cpu_ms"]
width = max(len(name) for name in median) + 2
for spec in sys.argv[2:]:
    ours, ref, goal = spec.split("=", 2)
    if ref:
        o, r = median[ours], median[ref]
        print(f"{ours:<{width}} {o:10.2f} ms   {ref:<{width}} {r:10.2f} ms   ratio {o / r:5.2f}   goal {goal}")
        if ours in cpu and ref in cpu:
            o, r = cpu[ours], cpu[ref]
            print(f"{'  cpu':<{width}} {o:10.2f} ms   {'':<{width}} {r:10.2f} ms   ratio {o / r:5.2f}")
    else:
        print(f"{ours:<{width}} {median[ours]:10.3f} ms   {goal}")
