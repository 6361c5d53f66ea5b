#!/usr/bin/env bash
# Cross-builds quellin.exe with MinGW-w64 into build-win/ (or $WIN_BUILD_DIR)
# and packs quellin-windows.zip there: the exe, quellin.ico and a sample
# quellin.json. Run scripts/install-windows-deps.sh first.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${WIN_BUILD_DIR:-build-win}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DQUELLIN_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target quellin tray_control
stage="$build_dir/package/quellin"
rm -rf "$build_dir/package"
mkdir -p "$stage"
cp "$build_dir/src/quellin.exe" "$stage/"
x86_64-w64-mingw32-strip "$stage/quellin.exe"
cp assets/quellin.ico "$stage/"
cp assets/quellin.sample.json "$stage/quellin.json"
rm -f "$build_dir/quellin-windows.zip"
(cd "$build_dir/package" && zip -qr ../quellin-windows.zip quellin)
echo "$build_dir/quellin-windows.zip"
