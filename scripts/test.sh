#!/usr/bin/env bash
# Installs, builds and runs every test: first the normal build, then the same
# suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (QUELLIN_SKIP_SANITIZE=1 leaves the second build out), then a short run of
# every fuzz target (QUELLIN_SKIP_FUZZ=1 leaves it out; FUZZ_SECONDS each).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
# The fault-injection run's kinds in the test command: every kind, failed
# allocations included (see the README's reliability tests).
export QUELLIN_FAULT_KINDS=${QUELLIN_FAULT_KINDS:-write,sync,open,alloc,kill}
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)" --timeout 600 -E '^ViewerLighthouseTest\.'
# Lighthouse's performance score is made of timings: measured with the
# machine to itself, after the rest.
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --timeout 600 -R '^ViewerLighthouseTest\.'
if [ "${QUELLIN_SKIP_SANITIZE:-0}" != 1 ]; then
  BUILD_DIR=${SANITIZE_BUILD_DIR:-build-sanitize} ./scripts/test-sanitize.sh
fi
if [ "${QUELLIN_SKIP_FUZZ:-0}" != 1 ]; then
  # About a minute in all: four targets of 15 s each with clang 14.
  FUZZ_SECONDS=${FUZZ_SECONDS:-15} tests/fuzz/smoke.sh
fi
