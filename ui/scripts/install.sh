#!/usr/bin/env bash
# Installs the npm packages when node_modules is missing or was installed from another lock file.
# The lock file's hash is noted inside node_modules: its date says nothing after a git checkout,
# and a worktree whose node_modules links to another checkout's must not reinstall that one.
set -euo pipefail
cd "$(dirname "$0")/.."
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -d node_modules ] || [ "$(cat node_modules/.installed-lock 2>/dev/null)" != "$want" ]; then
  npm ci --no-audit --no-fund --loglevel=error
  echo "$want" >node_modules/.installed-lock
fi
