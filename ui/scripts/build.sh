#!/usr/bin/env bash
# Builds the interface into ui/dist: writes the generated bindings, installs the npm packages when
# node_modules is missing or from another lock file, type-checks and bundles.
#   build.sh <bindings generator> <stamp file>
# QUORVEL_LINKED_PROGRAM names a program linked like the real one, for the attribution list;
# QUORVEL_UI_BUILT_BY, the build folder's note of which folder built ui/dist (this one, after it).
# Several build folders share ui/: one build at a time holds the lock.
set -euo pipefail
generator=$1
stamp=$2
ui=$(cd "$(dirname "$0")/.." && pwd)
cd "$ui"

exec 9>"$ui/.build.lock"
flock 9

# Rewritten only when its text changes, so other build folders see nothing new.
tmp=$(mktemp "$ui/src/bindings/.generated.XXXXXX")
trap 'rm -f "$tmp"' EXIT
"$generator" >"$tmp"
if ! cmp -s "$tmp" src/bindings/generated.ts; then
  mv "$tmp" src/bindings/generated.ts
fi

scripts/install.sh
npm run --silent build -- --logLevel warn
# Which build folder's program the attribution list was read from: another folder that finds its
# own name missing here builds ui/dist again.
if [ -n "${QUORVEL_UI_BUILT_BY:-}" ]; then
  printf '%s' "${QUORVEL_BUILD_DIR:-}" >"$ui/.dist-built-by"
  printf '%s' "${QUORVEL_BUILD_DIR:-}" >"$QUORVEL_UI_BUILT_BY"
fi
touch "$stamp"
