#!/usr/bin/env bash
# Usage: scripts/check-layers.sh [BUILD_DIR]   (default: build-test)
# Fails when a file reaches a header of a higher layer, a dataset component's
# header reaches storage or SQL, or catalogue folders include each other in a
# circle. It reads the includes the compiler follows, with the build's own flags
# (scripts/check_layers.py has the layers and the rules); it needs a configured
# build folder, not a built one, so it runs before the build.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-test}"
if [ ! -f "$dir/compile_commands.json" ]; then
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    echo "check-layers: $dir is not configured; run scripts/build.sh $dir (or cmake -S . -B $dir) first." >&2
    exit 2
  fi
  # Configured before the build listed its compile commands.
  cmake "$dir" >/dev/null
fi
exec python3 scripts/check_layers.py "$dir"
