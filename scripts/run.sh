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
port=$(sed -n 's/^[[:space:]]*"Port"[[:space:]]*:[[:space:]]*"\([0-9]*\)".*/\1/p' quellin.json | head -n 1)
echo "quellin: serving on the port of run/quellin.json; logs in run/logs/ (Ctrl-C to stop)"
if [ -n "$port" ]; then
  echo "quellin: work-log viewer at http://127.0.0.1:$port/ui/ (on the LAN: http://<this computer's address>:$port/ui/)"
else
  echo "quellin: work-log viewer at /ui/ on the port the system chose (see the log)"
fi
exec ../build/src/quellin "$@"
