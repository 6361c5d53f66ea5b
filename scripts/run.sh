#!/usr/bin/env bash
# Installs, builds and starts the service in run/ with a sample configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
mkdir -p run/images
[ -f run/quellin.json ] || cp assets/quellin.sample.json run/quellin.json
[ -f run/quellin.ico ] || cp assets/quellin.ico run/quellin.ico
cd run
echo "quellin: serving on the port of run/quellin.json; logs in run/logs/ (Ctrl-C to stop)"
exec ../build/src/quellin "$@"
