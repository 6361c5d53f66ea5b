#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one briefly from its seeds.
#   tests/fuzz/smoke.sh        (FUZZ_SECONDS=20 each, BUILD_DIR=build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build-fuzz}
secs=${FUZZ_SECONDS:-20}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLIN_FUZZ=ON \
  -DQUELLIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target json_decode_fuzz base64_fuzz config_fuzz cron_fuzz >/dev/null
work=$(mktemp -d /tmp/quellin-fuzz-XXXXXX)
trap 'rm -rf "$work"' EXIT
seeds=tests/fuzz/seeds
for t in json_decode base64 config cron; do
  mkdir -p "$work/$t"
  cp "$seeds/$t"/* "$work/$t/" 2>/dev/null || true
  echo "== $t (${secs}s)"
  "$build/tests/fuzz/${t}_fuzz" -max_total_time="$secs" -max_len=4096 -timeout=5 -print_final_stats=1 \
    "$work/$t" 2>&1 | grep -E "stat::number_of_executed_units|ERROR|SUMMARY|crash-" || true
  if ls crash-* leak-* timeout-* >/dev/null 2>&1; then
    echo "fuzzing found a failure in $t" >&2
    exit 1
  fi
done
echo "fuzz smoke: no crash"
