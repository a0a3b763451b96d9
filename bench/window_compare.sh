#!/usr/bin/env bash
# The window's first screen beside serve mode in Chromium, in one run on one 10,000-item library:
# launch to first cards (window under an Xvfb of its own; Chromium opening the page serve mode
# prints) and one get_all_items (the window's bridge beside serve mode's fetch), medians of
# BENCH_RUNS launches (7 by default, each with 6 timed calls), and where the median window launch
# spends its time. Needs the release program with its embedded interface and ui/node_modules.
#   bench/window_compare.sh [build-dir] [runs]
# BENCH_LIBRARY=<folder> keeps the seeded library there for later runs; BENCH_WINDOW_VARIANTS
# compares builds or engine settings side by side (see ui/bench/window.measure.ts).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
export BENCH_RUNS="${2:-${BENCH_RUNS:-7}}"
export QUORVEL_BINARY="${QUORVEL_BINARY:-$PWD/$build/quorvel}"
[ -x "$QUORVEL_BINARY" ] || { echo "missing $QUORVEL_BINARY (build the quorvel target)" >&2; exit 1; }
[ -x /usr/bin/Xvfb ] || { echo "missing Xvfb (scripts/setup)" >&2; exit 1; }
[ -d ui/node_modules ] || { echo "missing ui/node_modules (scripts/setup)" >&2; exit 1; }
# Not pinned to two cores as the other interface measurements are: the window's web, network and
# program processes run side by side, as on a user's machine.
cd ui && exec npx vitest run --config vitest.bench.config.ts bench/window.measure.ts
