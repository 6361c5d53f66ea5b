#!/usr/bin/env bash
# Installs every package needed to build, run and test the service on Debian 12.
# Idempotent; run as root (or it re-runs itself through sudo).
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi
packages=(
  build-essential g++ cmake ninja-build pkg-config git
  libboost-dev nlohmann-json3-dev libsimdjson-dev libsqlite3-dev sqlite3
  libcurl4-gnutls-dev libxlsxwriter-dev zlib1g-dev uuid-dev libjpeg62-turbo-dev
  libgtest-dev libgmock-dev libexpat1-dev unzip ca-certificates
  # the work-log viewer's browser tests, and a font for its Chinese texts in screenshots
  chromium fonts-wqy-microhei
  # the API guide's session (docs/api.md) and its test
  curl jq python3
  # the fuzz targets (libFuzzer) run by scripts/test.sh
  clang libclang-rt-14-dev
  # the allocation-failure and fault-injection tests (libfiu's preloads and fiu-ctrl)
  libfiu-dev fiu-utils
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

# The outside checks of docs/openapi.json (lint, validating proxy) and of the
# work-log viewer (Lighthouse, axe-core) are npm tools pinned in
# tools/package-lock.json and installed into tools/node_modules.
# They need Node.js 20.19 or later.
if ! command -v npm >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends nodejs npm
fi
node_version=$(node -p 'process.versions.node')
if ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a==20&&b>=19)?0:1)'; then
  # Debian 12's own nodejs is 18: the service and every other test still
  # build and run; the API document checks then skip (and fail under CI).
  echo "install-deps: Node.js $node_version is too old for the API document checks;" \
       "install Node.js 20.19 or later to run them" >&2
  exit 0
fi
tools_dir="$(cd "$(dirname "$0")/../tools" && pwd)"
if [ ! -f "$tools_dir/node_modules/.package-lock.json" ] ||
   [ "$tools_dir/package-lock.json" -nt "$tools_dir/node_modules/.package-lock.json" ]; then
  # As the calling user, so that the folder stays theirs; no install scripts run.
  run_as=()
  if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then run_as=(sudo -u "$SUDO_USER"); fi
  (cd "$tools_dir" && "${run_as[@]}" npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
