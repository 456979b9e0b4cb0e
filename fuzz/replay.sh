#!/usr/bin/env bash
# Usage: fuzz/replay.sh TARGET ROUNDS FILE|DIR...
# Links TARGET's object from build-fuzz (built by scripts/fuzz.sh) with
# replay_main.cpp instead of libFuzzer and runs the given inputs through it:
# CPU seconds of the target alone, steadier than a fuzzing run's rate.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="$1"; rounds="$2"; shift 2
build="$root/build-fuzz"
out="$build/replay/$target"
mkdir -p "$build/replay"
cmake --build "$build" --target "$target" >/dev/null
libs="$(grep -A3 "^build fuzz/$target:" "$build/build.ninja" | sed -n 's/^ *LINK_LIBRARIES = //p')"
(cd "$build" && clang++ -O1 -g -fsanitize=address,undefined -o "$out" "$root/fuzz/replay_main.cpp" \
  "fuzz/CMakeFiles/$target.dir/$target.cpp.o" $libs)
mapfile -t files < <(find "$@" -type f | sort)
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:${ASAN_OPTIONS:-}" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" "$out" "$rounds" "${files[@]}"
