#!/usr/bin/env bash
# Installs every package needed to build, run and test the service on Debian 12.
# Idempotent; run as root (or it re-runs itself through sudo).
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi
packages=(
  build-essential g++ cmake ninja-build pkg-config git
  libboost-dev nlohmann-json3-dev libsqlite3-dev sqlite3
  libcurl4-gnutls-dev libxlsxwriter-dev zlib1g-dev uuid-dev
  libgtest-dev libgmock-dev unzip ca-certificates
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
