#!/usr/bin/env python3
"""Prints the medians of a Google Benchmark JSON file side by side.

usage: medians.py RESULTS.json ROW...
  a ROW "ours=reference=goal" prints both medians and their ratio;
  a ROW "name==note" prints one median with a note.
"""
import json
import sys

data = json.load(open(sys.argv[1]))
median = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") == "median":
        median[b["run_name"].split("/")[0]] = b["real_time"]  # milliseconds
width = max(len(name) for name in median) + 2
for spec in sys.argv[2:]:
    ours, ref, goal = spec.split("=", 2)
    if ref:
        o, r = median[ours], median[ref]
        print(f"{ours:<{width}} {o:10.2f} ms   {ref:<{width}} {r:10.2f} ms   ratio {o / r:5.2f}   goal {goal}")
    else:
        print(f"{ours:<{width}} {median[ours]:10.3f} ms   {goal}")
