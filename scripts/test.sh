#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test, then runs each fuzz target briefly.
# The last line says whether everything passed, or what failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
step="installing packages"
trap 'if (($? != 0)) && [ -n "$step" ]; then echo "test.sh: FAILED: $step."; fi' EXIT
bash deps/install.sh
config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUANDRA_SANITIZE=ON)
step="configuring"
cmake -S . -B build-test -G Ninja "${config[@]}" >/dev/null
# The layer check needs the build's flags, not its objects: it fails before the long build.
step="the layer check"
bash scripts/check-layers.sh build-test
step="the build"
bash scripts/build.sh build-test "${config[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
(cd build-test && ctest --output-on-failure -j"$(nproc)" --timeout 600) || failed+=("tests (ctest's list above)")
bash scripts/fuzz.sh || failed+=("fuzzing (the fuzzer's output above)")
step=""
if ((${#failed[@]} == 0)); then
  echo "test.sh: everything passed: the layer check, all tests and all fuzz targets."
else
  (IFS=';'; echo "test.sh: FAILED: ${failed[*]}.")
  exit 1
fi
