#!/bin/sh
# Saves a picture of the main window as BUILD/main-window.png, taken on a
# virtual X display.   tests/app/screenshot.sh [BUILD]
set -eu
build=${1:-build}
exec xvfb-run -a -s "-screen 0 1024x768x24" \
  env QT_QPA_PLATFORM=xcb "$build/tests/app/vesko-screenshot" "$build/main-window.png"
