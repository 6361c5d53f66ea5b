#!/usr/bin/env bash
# Stands in for the service binary in the end-to-end tests: runs quellin.exe
# under Wine. SIGTERM and SIGINT close the tray's hidden window, the way a
# Windows session ends the service, so the exit is the service's own.
set -u
exe=${QUELLIN_WINDOWS_EXE:?}
control=${QUELLIN_TRAY_CONTROL:?}
wine "$exe" "$@" &
child=$!
trap 'wine "$control" close >/dev/null 2>&1 || kill -KILL "$child" 2>/dev/null' TERM INT
while :; do
  wait "$child"
  rc=$?
  kill -0 "$child" 2>/dev/null || exit "$rc"
done
