#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang and runs each for a short,
# fixed time (FUZZ_SECONDS, default 10) over its seed corpus.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
shopt -s nullglob
targets=(fuzz/*_fuzz.cpp)
if ((${#targets[@]} == 0)); then echo "no fuzz targets"; exit 0; fi
bash scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUANDRA_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
secs="${FUZZ_SECONDS:-10}"
for src in "${targets[@]}"; do
  name="$(basename "$src" .cpp)"
  corpus="$(mktemp -d)"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  echo "fuzzing $name for ${secs}s"
  "build-fuzz/fuzz/$name" -max_total_time="$secs" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" >"build-fuzz/$name.log" 2>&1 \
    || { tail -50 "build-fuzz/$name.log"; exit 1; }
  rm -rf "$corpus"
done
