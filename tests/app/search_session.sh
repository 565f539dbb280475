#!/bin/bash
# A first session with the real program on a virtual X display, driven by
# keys as a user would: start in a fresh folder (no settings file), F4, choose
# the register in the file dialog, search for a keyword, step the threshold
# down with F8; F1 opens the help and Esc closes it; while the window is open
# on the register another program appends to it and learns it, and the next
# search, with only Mirel checked, finds the new article; end with F3. The
# text area is read through the clipboard (Ctrl+A, Ctrl+Insert) and compared
# with what the command-line tool lists; screenshots go to the build folder.
#
#   search_session.sh VESKO-REGISTER VESKO VESKO-DEMO OUTPUT-FOLDER
# Needs Xvfb, xdotool, xclip and scrot.
set -euo pipefail

program=$(realpath "$1") cli=$(realpath "$2") demo=$(realpath "$3") out=$(realpath -m "$4")
for tool in Xvfb xdotool xclip scrot; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (make deps installs it)"; exit 1; }
done
mkdir -p "$out"
work=$(mktemp -d)
xvfb_pid="" app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [ -n "${DISPLAY:-}" ] && scrot -o "$out/search-session-failed.png" 2>/dev/null || true
  [ -f "$work/app.log" ] && cat "$work/app.log"
  exit 1
}

# Runs "$@" until it succeeds, at most $1 seconds.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# A display of our own.
for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  if wait_for 20 xdotool getmouselocation >/dev/null 2>&1; then
    break
  fi
  kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "$xvfb_pid" ] || fail "no virtual display"

# The register: generated and learned.
cd "$work"
"$demo" 2000 "$work/REG.FRM" >/dev/null
"$cli" learn "$work/REG.FRM" >/dev/null 2>&1 || fail "learning failed"

# What the window must show: the tool's listing with one more line feed after
# every hit's empty line. The preset checks all four magazines.
expected() {
  "$cli" search "$work/REG.FRM" --keyword Netzwerk "$@" 2>/dev/null |
    awk '{ print } /^$/ { print "" }'
}
expected >"$work/expected-1.txt"
expected --threshold down >"$work/expected-2.txt"
[ -s "$work/expected-1.txt" ] || fail "the tool finds nothing"
cmp -s "$work/expected-1.txt" "$work/expected-2.txt" && fail "F8 would show nothing new"

QT_QPA_PLATFORM=xcb "$program" >"$work/app.log" 2>&1 &
app_pid=$!

window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
has_window() { [ -n "$(window_named "$1")" ]; }
focused_is() { [ "$(xdotool getwindowfocus getwindowname 2>/dev/null)" = "$1" ]; }
focus() {
  local id
  id=$(window_named "$1")
  [ -n "$id" ] || return 1
  xdotool windowfocus "$id" 2>/dev/null || true
  focused_is "$2"
}

wait_for 30 has_window '^Vesko-Register$' || fail "the main window did not appear"
wait_for 10 focus '^Vesko-Register$' 'Vesko-Register' || fail "the main window takes no focus"
[ ! -e "$work/TALVIK.CFG" ] || fail "a settings file before the first choice"

xdotool key F4
wait_for 30 has_window '^Datei auswählen$' || fail "F4 did not show the file dialog"
wait_for 10 focus '^Datei auswählen$' 'Datei auswählen' || fail "the file dialog takes no focus"
xdotool type --delay 15 "$work/REG.FRM"
xdotool key Return

wait_for 30 has_window '^Suchen$' || fail "no search dialog after the file dialog"
wait_for 10 focus '^Suchen$' 'Suchen' || fail "the search dialog takes no focus"
wait_for 10 test -s "$work/TALVIK.CFG" || fail "the chosen register was not written to TALVIK.CFG"
xdotool type --delay 15 "Netzwerk"
xdotool key Return

wait_for 30 has_window "^Vesko-Register - $work/REG.FRM\$" ||
  fail "the title does not name the register"
wait_for 10 focus "^Vesko-Register - " "Vesko-Register - $work/REG.FRM" ||
  fail "the main window takes no focus back"

# Copies the text area (Select all is usable only once a search has ended)
# and compares it with the expected listing.
shows() {
  printf '' | xclip -selection clipboard -i 2>/dev/null || true
  xdotool key ctrl+a ctrl+Insert
  xclip -selection clipboard -o >"$work/shown.txt" 2>/dev/null || return 1
  cmp -s "$work/shown.txt" "$1"
}

wait_for 30 shows "$work/expected-1.txt" || {
  diff "$work/expected-1.txt" "$work/shown.txt" | head -20
  fail "the listing after the search differs"
}
xdotool key ctrl+Home
scrot -o "$out/search-session-1.png"

xdotool key F8
wait_for 30 shows "$work/expected-2.txt" || {
  diff "$work/expected-2.txt" "$work/shown.txt" | head -20
  fail "the listing after F8 differs"
}
xdotool key ctrl+Home
scrot -o "$out/search-session-2.png"

# F1 shows the help; Esc closes it.
xdotool key F1
wait_for 30 has_window '^Vesko-Register Hilfe$' || fail "F1 showed no help"
wait_for 10 focus '^Vesko-Register Hilfe$' 'Vesko-Register Hilfe' || fail "the help takes no focus"
xdotool key Escape
help_gone() { ! has_window '^Vesko-Register Hilfe$'; }
wait_for 30 help_gone || fail "Esc did not close the help"
wait_for 10 focus "^Vesko-Register - " "Vesko-Register - $work/REG.FRM" ||
  fail "the main window takes no focus back after the help"

# Another program appends to the register the window has open, and learns it.
printf '%s\r\n' "Netzwerk im Keller" "" "Mira Neu" "mn" "  7" " 3" "M99" "" \
  "Netzwerk, Keller" >"$work/NEU.ZRI"
"$cli" append "$work/REG.FRM" "$work/NEU.ZRI" >"$work/append.log" 2>&1 ||
  { cat "$work/append.log"; fail "the open window kept another program from appending"; }
expected --magazines M >"$work/expected-3.txt"
grep -q "^Netzwerk im Keller" "$work/expected-3.txt" || fail "the tool does not find the new article"

# The next search, with Mirel only (Alt+R, Alt+Q and Alt+P take the others
# off), finds what the tool finds, the new article included.
xdotool key F4
wait_for 30 has_window '^Suchen$' || fail "F4 did not show the search dialog"
wait_for 10 focus '^Suchen$' 'Suchen' || fail "the search dialog takes no focus"
xdotool key alt+r alt+q alt+p
scrot -o -u "$out/search-session-dialog.png"
xdotool key Return
wait_for 30 shows "$work/expected-3.txt" || {
  diff "$work/expected-3.txt" "$work/shown.txt" | head -20
  fail "the listing with Mirel only differs"
}
xdotool key ctrl+Home
scrot -o "$out/search-session-3.png"

# F3 asks; Enter answers with the default "Ja" and the program ends.
xdotool key F3
wait_for 30 has_window '^Vesko-Register$' || fail "F3 asked nothing"
xdotool key Return
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
wait_for 30 ended || fail "the program did not end after F3"
wait "$app_pid" || fail "the program ended with status $?"
app_pid=""
grep -q "REG.FRM" "$work/TALVIK.CFG" || fail "TALVIK.CFG lacks the register"
echo "ok: search, F8, help, another program's append, Mirel only and exit as expected;" \
  "screenshots in $out"
