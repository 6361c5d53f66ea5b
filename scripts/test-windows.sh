#!/usr/bin/env bash
# Runs the tests of the Windows build under Wine, on a virtual X display, in a
# fresh Wine prefix: first the Windows test program (file, socket and update
# calls), then the end-to-end tests against quellin.exe and the zip. Needs
# scripts/install-windows-deps.sh, scripts/build-windows.sh and the Linux test
# build (build/ or $BUILD_DIR, from scripts/build.sh).
#
# --zh-cn runs everything as a shop in the Chinese market has it: a zh_CN
# locale (ANSI code page 936), and Chinese script in the working folders,
# the image folder, the program folders and the temp folder (TEMP).
# Other arguments go to ctest, e.g. -R Startup.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=${BUILD_DIR:-build}
win_dir=${WIN_BUILD_DIR:-build-win}
zh_cn=0
if [ "${1:-}" = --zh-cn ]; then
  zh_cn=1
  shift
fi
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  echo "no Linux build in $build_dir: run scripts/build.sh first (the end-to-end tests are built there)" >&2
  exit 1
fi
if [ ! -f "$win_dir/src/quellin.exe" ]; then
  echo "no Windows build in $win_dir: run scripts/build-windows.sh first" >&2
  exit 1
fi
cmake --build "$build_dir" --target e2e_test >/dev/null

prefix=$(mktemp -d /tmp/quellin-wine.XXXXXX)
export WINEPREFIX=$prefix/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export QUELLIN_WINDOWS_EXE=$root/$win_dir/src/quellin.exe
export QUELLIN_TRAY_CONTROL=$root/$win_dir/tray_control.exe
export QUELLIN_TEST_BINARY=$root/windows/wine-quellin.sh
export QUELLIN_WINDOWS_ZIP=$root/$win_dir/quellin-windows.zip
export QUELLIN_WINDOWS_DEBUG=$root/$win_dir/quellin.exe.debug
export QUELLIN_WINDOWS_SETUP=$root/$win_dir/quellin-setup.exe
temp_dir=
if [ $zh_cn -eq 1 ]; then
  if ! locale -a | grep -qix 'zh_CN.utf8'; then
    echo "locale zh_CN.UTF-8 missing: run scripts/install-windows-deps.sh" >&2
    exit 1
  fi
  export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
  export QUELLIN_TEST_PATH_TEXT=青岚
  temp_dir=$prefix/临时文件
  mkdir -p "$temp_dir"
fi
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
  build_dir=$1 win_dir=$2 temp_dir=$3
  shift 3
  wineboot -i >/dev/null 2>&1
  if [ -n "$temp_dir" ]; then
    # The temp folder of a Windows account with a Chinese user name.
    win_temp="Z:${temp_dir//\//\\}"
    wine reg add "HKCU\\Environment" /v TEMP /t REG_SZ /d "$win_temp" /f >/dev/null 2>&1
    wine reg add "HKCU\\Environment" /v TMP /t REG_SZ /d "$win_temp" /f >/dev/null 2>&1
  fi
  wineserver -p >/dev/null 2>&1 || true
  wine "$win_dir/windows_test.exe" --gtest_brief=1
  ctest --test-dir "$build_dir" -L e2e --output-on-failure -j 1 --timeout 300 "$@"
' bash "$build_dir" "$win_dir" "$temp_dir" "$@"
