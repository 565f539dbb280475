#!/bin/sh
# Prints through a private CUPS daemon and compares what its queue received
# with the expected bytes.
#   print_test.sh VESKO [WINDOW_TEST]
# VESKO is the command-line tool; WINDOW_TEST, when given, is a test program
# of the window side that prints to the same daemon (CUPS_SERVER is set).
set -u
VESKO=$1
WINDOW_TEST=${2:-}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/private_cupsd.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the private CUPS daemon runs its jobs as lp, which needs root"
  exit 77
fi

DIR=$(mktemp -d)
chmod 755 "$DIR"
cleanup() {
  cupsd_stop "$DIR/cups"
  rm -rf "$DIR"
}
trap cleanup EXIT
# Nothing of the user's or the machine's printer settings may take part.
unset PRINTER LPDEST
HOME=$DIR/home
export HOME
mkdir -p "$HOME"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# ----- a register: 17 hits of 3 or 4 lines (53 lines), plus articles the
# search leaves out (magazine Mirel, and no year 94) -----
REG=$DIR/reg/TEST.FRM
mkdir -p "$DIR/reg"
article() {  # title subtitle issue magazineLine
  printf '%s\r\n' "$1" "$2" "" "" "  1" "$3" "$4" "" "Schlagwort"
}
{
  i=1
  while [ $i -le 17 ]; do
    issue=$(printf '%2d' $i)
    magazine=O94
    [ $((i % 2)) -eq 0 ] && magazine=Q94
    subtitle=""
    [ $i -eq 3 ] || [ $i -eq 9 ] && subtitle="Untertitel $i"
    article "Titel $i" "$subtitle" "$issue" "$magazine"
    i=$((i + 1))
  done
  article "Mirel-Titel" "" " 5" M94
  article "Alter Titel" "" " 5" O87
} > "$REG"
"$VESKO" learn "$REG" || { echo "FAIL: learning the test register"; exit 1; }

# ----- expected bytes -----
blanks35="                                   "
repeat() {  # count text
  n=0
  while [ $n -lt "$1" ]; do printf '%b' "$2"; n=$((n + 1)); done
}
query() {  # magazines
  printf '\n\n\r     Anfrage:\n\r      Schlagwort:        \n\r      Suchoption:        wortweise '
  printf '\n\r      Zeitschrift(en):   %s\n\n\n\r' "$1"
}
{
  query "Portlin "
  repeat 54 '\n\r'
  printf '\r\n%sSeite 1\f\n\r' "$blanks35"
} > "$DIR/level0.expected"
{
  query "Orb Qu "
  i=17
  while [ $i -ge 1 ]; do
    printf '     Titel %d\n\r' $i
    [ $i -eq 3 ] || [ $i -eq 9 ] && printf '     Untertitel %d\n\r' $i
    magazine=Orb
    [ $((i % 2)) -eq 0 ] && magazine=Qu
    printf '     %s %d/94, S. 1\n\r     \n\r' $magazine $i
    i=$((i - 1))
  done
  printf '\r\n\n%sSeite 1\f\r\n' "$blanks35"
  repeat 61 '\n\r'
  printf '\r\n%sSeite 2\f\n\r' "$blanks35"
} > "$DIR/full-page.expected"

# ----- the daemon, a raw queue made default and a queue with a driver -----
cupsd_start "$DIR/cups" || { echo "FAIL: the private CUPS daemon did not start"; cat "$DIR/cups/log/error_log"; exit 1; }
CAPTURE=$DIR/cups/out/raw.prn
PDF=$DIR/cups/out/text.pdf
lpadmin -p vesko -E -v "capture:$CAPTURE" -m raw 2>/dev/null || { echo "FAIL: lpadmin"; exit 1; }
lpadmin -d vesko
lpadmin -p text -E -v "capture:$PDF" -m lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd 2>/dev/null ||
  { echo "FAIL: lpadmin (text queue)"; exit 1; }

queues=$("$VESKO" queues)
echo "$queues" | grep -qx '\* vesko  (Local Raw Printer, roh)' || fail "queues: default raw queue not marked: $queues"
echo "$queues" | grep -qx '  text  (Generic PDF Printer, Text)' || fail "queues: text queue: $queues"

# Prints; echoes the job id. Waits until CUPS says the job is completed.
print_job() {
  out=$("$VESKO" print "$REG" "$@" 2>&1) || { echo "vesko print failed: $out" >&2; return 1; }
  job=$(echo "$out" | sed -n 's/.*Auftrag \([0-9]*\).*/\1/p')
  [ -n "$job" ] || { echo "no job id in: $out" >&2; return 1; }
  wait_for 60 sh -c "lpstat -W completed -o | grep -q -- '-$job '" ||
    { echo "job $job did not complete" >&2; return 1; }
  echo "$job"
}
# What the queue received since the last call.
take_capture() {
  if [ -f "$CAPTURE" ]; then cat "$CAPTURE"; : > "$CAPTURE"; fi
}
logged_format() {  # job format
  grep -q "\[Job $1\] File of type $2 queued" "$DIR/cups/log/error_log"
}

# Level 0: one page with the query block and the footer.
job=$(print_job --year 94 --magazines P --no-show-keywords) || fail "level 0 print"
take_capture > "$DIR/level0.prn"
cmp "$DIR/level0.expected" "$DIR/level0.prn" || fail "level 0: the queue received other bytes"
logged_format "$job" application/vnd.cups-raw || fail "level 0: not sent as raw data"

# 53 lines fill page 1; page 2 holds only its footer. Orb and Qu only.
job=$(print_job --year 94 --magazines OQ --no-show-keywords) || fail "full page print"
take_capture > "$DIR/full-page.prn"
cmp "$DIR/full-page.expected" "$DIR/full-page.prn" || fail "full page: the queue received other bytes"

# The same pages into a file.
"$VESKO" print "$REG" --year 94 --magazines OQ --no-show-keywords --output "$DIR/file.prn" 2>/dev/null ||
  fail "print to a file"
cmp "$DIR/full-page.expected" "$DIR/file.prn" || fail "print to a file: other bytes"
"$VESKO" print "$REG" --year 94 --output "$DIR/reg/TEST.MT1" 2>/dev/null &&
  fail "print over the register's own matrix file was allowed"

# A queue with a driver gets text that CUPS renders: two sheets, no empty third.
job=$(print_job --year 94 --magazines OQ --no-show-keywords --queue text) || fail "text queue print"
logged_format "$job" text/plain || fail "text queue: not sent as text/plain"
head -c 1024 "$PDF" | grep -q '%PDF-' || fail "text queue: no document rendered"
pages=$(pdfinfo "$PDF" 2>/dev/null | sed -n 's/^Pages: *//p')
[ "$pages" = 2 ] || fail "text queue: $pages sheets, not 2"

# The window program prints to the same daemon; its test functions run by
# name where the daemon's state fits them.
window_test() {
  [ -n "$WINDOW_TEST" ] || return 0
  VESKO_TEST_REGISTER=$REG VESKO_TEST_CAPTURE=$CAPTURE VESKO_TEST_EXPECTED=$DIR/full-page.expected \
    "$WINDOW_TEST" "$@" || fail "window program: $*"
}
window_test printsTheHitsOnTheDefaultQueue cancelledPrintEndsThePageBegun \
  withoutAnOpenRegisterNothingIsPrinted

# Without a default queue: the message, and no job.
lpadmin -x vesko
jobs_before=$(lpstat -W all -o | wc -l)
out=$("$VESKO" print "$REG" --year 94 2>&1) && fail "print without a default queue succeeded"
echo "$out" | grep -q 'Kein Standarddrucker eingerichtet' || fail "no default queue: message was: $out"
window_test withoutADefaultQueueNothingIsPrinted
[ "$(lpstat -W all -o | wc -l)" = "$jobs_before" ] || fail "no default queue: a job was created"

# A daemon that is not running: 276 at once, no hang (the bound only
# catches a hang).
cupsd_stop "$DIR/cups"
out=$(timeout 30 "$VESKO" print "$REG" --year 94 2>&1)
rc=$?
[ $rc -eq 2 ] || fail "print without a daemon: exit code $rc"
echo "$out" | grep -q 'nicht erreichbar' || fail "print without a daemon: message was: $out"
echo "$out" | grep -q '(276)' || fail "print without a daemon: no status 276: $out"
window_test withoutTheDaemonTheUserIsTold

# A daemon that takes connections but never answers: reported after a few
# seconds, not waited for.
python3 -c '
import socket, sys
server = socket.socket(socket.AF_UNIX)
server.bind(sys.argv[1])
server.listen(16)
held = []
while True:
    held.append(server.accept()[0])
' "$DIR/hung.sock" &
hung=$!
wait_for 30 test -S "$DIR/hung.sock" || fail "the silent daemon did not start"
out=$(CUPS_SERVER=$DIR/hung.sock timeout 60 "$VESKO" print "$REG" --year 94 2>&1)
rc=$?
kill $hung
[ $rc -eq 2 ] || fail "print to a silent daemon: exit code $rc"
echo "$out" | grep -q 'antwortet nicht' || fail "print to a silent daemon: message was: $out"

[ $failures -eq 0 ] && echo "print tests passed"
[ $failures -eq 0 ]
