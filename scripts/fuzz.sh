#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang and runs each for a short,
# fixed time (FUZZ_SECONDS, default 10) over its seed corpus.
#
# Every sanitizer report fails the run, whatever the fuzzer's exit code; the
# log of every target is kept in build-fuzz/logs/, and inputs that failed in
# build-fuzz/artifacts/. All targets run; the last line says what failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
shopt -s nullglob
targets=(fuzz/*_fuzz.cpp)
if ((${#targets[@]} == 0)); then echo "no fuzz targets"; exit 0; fi
bash scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUANDRA_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
secs="${FUZZ_SECONDS:-10}"
# libFuzzer holds every new feature as rare until one of them has been seen
# more than this many times, and looks up each feature of every run in that
# list. At the default (255) the table targets, whose seeds reach ~7,500 edges,
# spent their first seconds on that look-up alone (about 10 ms a run).
rare=16
logs="build-fuzz/logs"
artifacts="build-fuzz/artifacts"
mkdir -p "$logs" "$artifacts"
# A report halts the target at once, and leaks count as reports.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
report='ERROR: (Address|Leak|UndefinedBehavior|Memory)Sanitizer|runtime error:|ERROR: libFuzzer|SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer'
failed=()
for src in "${targets[@]}"; do
  name="$(basename "$src" .cpp)"
  corpus="$(mktemp -d)"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  log="$logs/$name.log"
  status=0
  "build-fuzz/fuzz/$name" -max_total_time="$secs" -rss_limit_mb=2048 -print_final_stats=1 \
    -entropic_feature_frequency_threshold="$rare" \
    -artifact_prefix="$artifacts/$name-" "$corpus" >"$log" 2>&1 || status=$?
  rm -rf "$corpus"
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)"
  if ((status != 0)) || grep -Eq "$report" "$log"; then
    echo "fuzzing $name for ${secs}s: FAILED (exit $status, log $log)"
    tail -50 "$log"
    failed+=("$name")
  else
    echo "fuzzing $name for ${secs}s: ${runs:-?} inputs, $(( ${runs:-0} / secs ))/s"
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: ${#failed[@]} of ${#targets[@]} targets failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets passed"
