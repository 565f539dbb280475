#!/bin/sh
# Starts the window program on the demo register: prepares BUILD/run-demo with
# a TALVIK.CFG that points at the (learned) register and starts
# BUILD/app/vesko-register there. Without a display it says so and runs an
# example search from the command line instead.
#   app/run-demo.sh BUILD REGISTER.FRM
set -eu
if [ $# -ne 2 ]; then
  echo "Aufruf: app/run-demo.sh BUILD REGISTER.FRM" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
register=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
run="$build/run-demo"

cli_example() {
  echo "Statt des Fensterprogramms eine Beispielsuche auf der Kommandozeile:"
  exec "$build/cli/vesko" search "$register" --keyword "Netzwerk Speicher" --year 94 \
    --no-show-keywords
}

mkdir -p "$run"
cd "$run"
# Kept between runs (window place, preset), unless it names another register.
stored=$(head -c 191 TALVIK.CFG 2>/dev/null | tr -d '\000' || true)
if [ "$stored" != "$register" ]; then
  "$build/app/vesko-demo-cfg" "$register"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Keine grafische Anzeige gefunden (DISPLAY und WAYLAND_DISPLAY sind leer)."
  cli_example
fi
status=0
"$build/app/vesko-register" || status=$?
# 2: the program found no display after all (it said why on standard error).
if [ "$status" -eq 2 ]; then
  cli_example
fi
exit "$status"
