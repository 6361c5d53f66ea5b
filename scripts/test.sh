#!/usr/bin/env bash
# Installs, builds and runs every test: first the normal build, then the same
# suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (QUELLIN_SKIP_SANITIZE=1 leaves the second build out).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)" --timeout 600
if [ "${QUELLIN_SKIP_SANITIZE:-0}" != 1 ]; then
  BUILD_DIR=${SANITIZE_BUILD_DIR:-build-sanitize} ./scripts/test-sanitize.sh
fi
