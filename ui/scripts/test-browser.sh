#!/usr/bin/env bash
# The interface's tests: vitest over the stores and pure logic, then the browser tests (headless
# Chromium against the real program in serve mode on a temporary home). Run after the build,
# which leaves ui/dist and the generated bindings:
#   ui/scripts/test-browser.sh [build folder]        (default: build/dev)
# Screenshots of every route are kept in ui/test-results/screenshots.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build/dev}
case $build in /*) ;; *) build=$root/$build ;; esac

fail() { echo "test-browser: $*" >&2; exit 1; }
[ -x "$build/quorvel" ] || fail "no program at $build/quorvel: build it first"
[ -f "$root/ui/src/bindings/generated.ts" ] && [ -f "$root/ui/dist/index.html" ] ||
  fail "ui/dist or the generated bindings are missing: build the target quorvel_ui_dist first"
[ -x /usr/bin/chromium ] || fail "/usr/bin/chromium is missing (Debian package chromium)"

cd "$root/ui"
npx vitest run
QUORVEL_BINARY=$build/quorvel npx vitest run --config vitest.browser.config.ts
