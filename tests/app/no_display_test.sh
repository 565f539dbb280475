#!/bin/sh
# Without a display the program must end with a clear message and a non-zero
# status, not with a crash.   no_display_test.sh PROGRAM
set -u
out=$(mktemp)
trap 'rm -f "$out"' EXIT
env -i QT_QPA_PLATFORM=xcb "$1" 2>"$out" >/dev/null
status=$?
if [ "$status" -eq 0 ] || [ "$status" -ge 128 ]; then
  echo "exit status $status: expected a plain failure, not success or a signal"
  cat "$out"
  exit 1
fi
if ! grep -q "Keine Verbindung zur grafischen Oberfläche" "$out"; then
  echo "no clear message on standard error:"
  cat "$out"
  exit 1
fi
echo "ok: status $status"
