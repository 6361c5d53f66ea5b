#!/usr/bin/env bash
# Runs the end-to-end tests against the Windows executable under Wine, on a
# virtual X display, in a fresh Wine prefix. Needs scripts/install-windows-deps.sh,
# scripts/build-windows.sh and the Linux test build (build/ or $BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=${BUILD_DIR:-build}
win_dir=${WIN_BUILD_DIR:-build-win}
cmake --build "$build_dir" --target e2e_test >/dev/null

prefix=$(mktemp -d /tmp/quellin-wine.XXXXXX)
export WINEPREFIX=$prefix/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export QUELLIN_WINDOWS_EXE=$root/$win_dir/src/quellin.exe
export QUELLIN_TRAY_CONTROL=$root/$win_dir/tray_control.exe
export QUELLIN_TEST_BINARY=$root/windows/wine-quellin.sh
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT

# One display and one Wine server for the whole run; the prefix is made
# before the first test so that no test waits for it. The tests run one at a
# time: the tray helper finds the service's window by its class.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  wineboot -i >/dev/null 2>&1
  wineserver -p >/dev/null 2>&1 || true
  ctest --test-dir "$0" -L e2e --output-on-failure -j 1 --timeout 300 "$@"
' "$build_dir" "$@"
