#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitize/ (or $BUILD_DIR) and runs every test there; scripts/test.sh
# runs it after the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-sanitize}
BUILD_DIR=$build_dir BUILD_TYPE=RelWithDebInfo ./scripts/build.sh -DQUELLIN_SANITIZE=ON
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 900 \
  -E '^ViewerLighthouseTest\.'
# Lighthouse's performance score is made of timings: measured with the machine to itself.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} ctest --test-dir "$build_dir" --output-on-failure --timeout 900 \
  -R '^ViewerLighthouseTest\.'
