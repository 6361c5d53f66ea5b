#!/usr/bin/env bash
# Installs the MinGW-w64 cross toolchain, Wine, Xvfb and NSIS (the installer), and fetches the
# Debian source packages of SQLite, libxlsxwriter, simdjson and libjpeg-turbo that the Windows build
# compiles itself, and generates the zh_CN.UTF-8 locale of the Chinese Wine
# run. Idempotent; run as root (or it re-runs itself through sudo).
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi
cd "$(dirname "$0")/.."
root=$(pwd)
cache=${QUELLIN_THIRD_PARTY_CACHE:-$root/third_party_cache}
export DEBIAN_FRONTEND=noninteractive

packages=(
  g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth libz-mingw-w64-dev zip dpkg-dev
  libboost-dev nlohmann-json3-dev cmake ninja-build tcl gcc make googletest locales nsis
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Source packages come from Debian's own archive: add its deb-src lines when
# the sources file lists only binary packages.
need_update=0
sources=/etc/apt/sources.list.d/debian.sources
if [ -f "$sources" ]; then
  if ! grep -Eq '^Types:.*deb-src' "$sources"; then
    sed -i -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb deb-src/' "$sources"
    need_update=1
  fi
elif ! grep -rqs '^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  cat > /etc/apt/sources.list.d/quellin-debian-src.list <<'LIST'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
LIST
  need_update=1
fi

# SQLite's amalgamation, the workbook writer, the JSON decoder and the JPEG
# codec of the thumbnails are compiled from these for Windows (HTTP is WinHTTP).
source_packages=(sqlite3 libxlsxwriter simdjson libjpeg-turbo)
have_sources() {
  for src in "${source_packages[@]}"; do
    ls -d "$cache/$src"-*/ >/dev/null 2>&1 || return 1
  done
}

if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ] || ! have_sources; then
  apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The zh-CN Wine run (scripts/test-windows.sh --zh-cn) needs the Chinese
# locale, as a shop's system has it: Wine takes its ANSI code page from it.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  sed -i -E 's/^# *(zh_CN\.UTF-8 UTF-8)/\1/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi

mkdir -p "$cache"
cd "$cache"
for src in "${source_packages[@]}"; do
  if ! ls -d "$cache/$src"-*/ >/dev/null 2>&1; then
    # Unpacks and applies Debian's patches; no build dependencies needed.
    apt-get source -qq "$src"
  fi
done
# apt-get source runs unprivileged parts as _apt; keep the tree readable.
chmod -R a+rX "$cache"
