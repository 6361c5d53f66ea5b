#!/usr/bin/env bash
# Stands in for the service binary in the end-to-end tests: runs quellin.exe
# under Wine. SIGTERM and SIGINT close the tray's hidden window, the way a
# Windows session ends the service, so the exit is the service's own. A
# start-up failure dialog is read into failure-dialog.txt in the working
# folder and closed at once, so that a failing start ends without waiting.
set -u
exe=${QUELLIN_WINDOWS_EXE:?}
control=${QUELLIN_TRAY_CONTROL:?}
wine "$control" dialog failure-dialog.txt >/dev/null 2>&1 &
dialog=$!
wine "$exe" "$@" &
child=$!
trap 'wine "$control" close >/dev/null 2>&1 || kill -KILL "$child" 2>/dev/null' TERM INT
while :; do
  wait "$child"
  rc=$?
  if ! kill -0 "$child" 2>/dev/null; then
    kill -KILL "$dialog" 2>/dev/null
    wait "$dialog" 2>/dev/null
    exit "$rc"
  fi
done
