#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one briefly from its seeds.
#   tests/fuzz/smoke.sh        (FUZZ_SECONDS=20 each, BUILD_DIR=build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build-fuzz}
secs=${FUZZ_SECONDS:-20}
# The newest clang from Debian that is installed (16 builds every target, 14 all
# but the configuration loader's).
cc=clang; cxx=clang++
for v in 19 18 17 16 15; do
  if command -v clang++-$v >/dev/null; then cc=clang-$v; cxx=clang++-$v; break; fi
done
targets="json_decode base64 cron raw_request"
"$cxx" --version | grep -qE "version (1[6-9]|[2-9][0-9])" && targets="$targets config"
CC=$cc CXX=$cxx cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLIN_FUZZ=ON \
  -DQUELLIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target $(for t in $targets; do printf '%s_fuzz ' "$t"; done) >/dev/null
build=$(cd "$build" && pwd)
work=$(mktemp -d /tmp/quellin-fuzz-XXXXXX)
trap 'rm -rf "$work"' EXIT
seeds=tests/fuzz/seeds
for t in $targets; do
  mkdir -p "$work/$t"
  cp "$seeds/$t"/* "$work/$t/" 2>/dev/null || true
  echo "== $t (${secs}s)"
  (cd "$work" && "$build/tests/fuzz/${t}_fuzz" -max_total_time="$secs" -max_len=4096 -timeout=5 -print_final_stats=1 \
    "$work/$t" 2>&1) | grep -E "stat::number_of_executed_units|ERROR|SUMMARY|crash-" || true
  # Any artifact of a failure: a crash, a leak, a hang or running out of memory.
  found=$(find "$work" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) -print -quit)
  if [ -n "$found" ]; then
    echo "fuzzing found a failure in $t: $found" >&2
    exit 1
  fi
done
echo "fuzz smoke: no crash"
