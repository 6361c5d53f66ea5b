#!/usr/bin/env bash
# Cross-builds quellin.exe with MinGW-w64 into build-win/ (or $WIN_BUILD_DIR)
# and packs quellin-windows.zip there: the exe, quellin.ico, a sample
# quellin.json, the empty images/ folder that sample names, agent.bat (the
# restart after the daily update), README-windows.txt and
# THIRD-PARTY-NOTICES.txt. The texts are written for Notepad: UTF-8 with a
# byte-order mark and CRLF line ends (agent.bat CRLF only, as cmd.exe wants).
# Then quellin-setup.exe, the installer of the same files
# (windows/quellin-setup.nsi). Beside the zip: quellin.exe.debug, the same
# program with its line tables, for naming the frames of a logged call stack.
# Run scripts/install-windows-deps.sh first.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${WIN_BUILD_DIR:-build-win}
# Line tables only (-g1): enough to name function and line of a frame.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG -g1" -DQUELLIN_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target quellin tray_control windows_test
stage="$build_dir/package/quellin"
rm -rf "$build_dir/package"
mkdir -p "$stage/images"
cp "$build_dir/src/quellin.exe" "$stage/"
x86_64-w64-mingw32-objcopy --only-keep-debug "$stage/quellin.exe" "$build_dir/quellin.exe.debug"
x86_64-w64-mingw32-strip "$stage/quellin.exe"
cp assets/quellin.ico "$stage/"
# CRLF line ends, and with "bom" a UTF-8 byte-order mark first.
windows_text() {
  { [ "$1" = bom ] && printf '\xef\xbb\xbf'; sed -e 's/\r$//' -e 's/$/\r/' "$2"; } > "$3"
}
windows_text bom assets/quellin.sample.json "$stage/quellin.json"
windows_text bom windows/README-windows.txt "$stage/README-windows.txt"
windows_text bom THIRD-PARTY-NOTICES.txt "$stage/THIRD-PARTY-NOTICES.txt"
windows_text plain windows/agent.bat "$stage/agent.bat"
rm -f "$build_dir/quellin-windows.zip"
(cd "$build_dir/package" && zip -qr ../quellin-windows.zip quellin)
echo "$build_dir/quellin-windows.zip"
# The installer, from the same files (Debian's nsis package).
makensis -V2 -INPUTCHARSET UTF8 -DSTAGE="$PWD/$stage" -DOUTFILE="$PWD/$build_dir/quellin-setup.exe" \
  windows/quellin-setup.nsi
echo "$build_dir/quellin-setup.exe"
