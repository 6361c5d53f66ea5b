#!/bin/sh
# Installs the build into a temporary prefix (mode "install") or builds the
# Debian package into a temporary folder (mode "deb") and checks the files.
# Usage: check-install.sh install|deb <build dir>
set -eu
mode=$1
build=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quellin-$mode.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

check_unit() {  # unit file, expected program path
  grep -qx "ExecStart=$2" "$1" || fail "ExecStart of $1 is not $2"
  grep -qx 'WorkingDirectory=/var/lib/quellin' "$1" || fail "no working directory in $1"
  grep -qx 'Restart=on-failure' "$1" || fail "no Restart=on-failure in $1"
  grep -qx 'KillSignal=SIGTERM' "$1" || fail "no KillSignal=SIGTERM in $1"
  if grep -q '@' "$1"; then fail "unfilled placeholder in $1"; fi
}

case "$mode" in
install)
  prefix="$tmp/prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  [ -x "$prefix/bin/quellin" ] || fail "bin/quellin missing or not executable"
  for f in share/quellin/quellin.sample.json share/doc/quellin/README.md share/doc/quellin/openapi.json \
           share/doc/quellin/api.md share/doc/quellin/copyright lib/systemd/system/quellin.service; do
    [ -f "$prefix/$f" ] || fail "$f missing"
  done
  cmp -s "$prefix/share/doc/quellin/copyright" "$(dirname "$0")/../THIRD-PARTY-NOTICES.txt" ||
    fail "copyright file differs from THIRD-PARTY-NOTICES.txt"
  cmp -s "$prefix/share/quellin/quellin.sample.json" "$(dirname "$0")/../assets/quellin.sample.json" ||
    fail "sample configuration differs from assets/quellin.sample.json"
  unit="$prefix/lib/systemd/system/quellin.service"
  check_unit "$unit" "$prefix/bin/quellin"
  grep -q "cp $prefix/share/quellin/quellin.sample.json quellin.json" "$unit" || fail "sample path in $unit"
  # Nothing of the test suites is installed.
  if find "$prefix" -name '*test*' | grep -q .; then fail "test files installed"; fi
  ;;
deb)
  (cd "$build" && cpack -G DEB -B "$tmp" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log" >&2; fail "cpack"; }
  deb=$(ls "$tmp"/*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || fail "no .deb built"
  [ "$(dpkg-deb -f "$deb" Package)" = quellin ] || fail "package name"
  dpkg-deb -f "$deb" Version | grep -q '^1\.0\.0' || fail "package version"
  dpkg-deb -f "$deb" Depends | grep -q 'libsqlite3' || fail "no library dependencies"
  dpkg-deb -c "$deb" >"$tmp/contents"
  for f in ./usr/bin/quellin ./usr/lib/systemd/system/quellin.service ./usr/share/quellin/quellin.sample.json \
           ./usr/share/doc/quellin/README.md ./usr/share/doc/quellin/copyright; do
    grep -q " $f\$" "$tmp/contents" || fail "$f not in the package"
  done
  mkdir "$tmp/x"
  dpkg-deb -x "$deb" "$tmp/x"
  check_unit "$tmp/x/usr/lib/systemd/system/quellin.service" /usr/bin/quellin
  dpkg-deb -e "$deb" "$tmp/ctl"
  for s in postinst prerm postrm; do [ -x "$tmp/ctl/$s" ] || fail "maintainer script $s"; done
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "ok: $mode"
