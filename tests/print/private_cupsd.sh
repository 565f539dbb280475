#!/bin/sh
# A private CUPS daemon for the print tests: its own configuration, spool and
# log folders under DIR, listening only on the Unix socket DIR/cups.sock, with
# a backend of its own ("capture") that appends every job's bytes to the file
# named in its device URI. Sourced; defines cupsd_start, cupsd_stop, wait_for.
#
#   cupsd_start DIR     starts the daemon; exports CUPS_SERVER
#   cupsd_stop DIR      stops it
#   wait_for SECONDS CMD...   polls CMD until it succeeds (false after SECONDS)

wait_for() {
  bound=$1; shift
  end=$(( $(date +%s) + bound ))
  while ! "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -ge "$end" ] && return 1
    sleep 0.1
  done
  return 0
}

cupsd_start() {
  dir=$1
  mkdir -p "$dir/etc/ppd" "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/log" "$dir/bin/backend" "$dir/out"
  # cupsd refuses programs and folders that others may change.
  chmod 755 "$dir" "$dir/bin" "$dir/bin/backend"
  # The jobs' programs run as lp: they read the spool and write the captures.
  chown lp "$dir/out" "$dir/spool" "$dir/spool/tmp" "$dir/cache" 2>/dev/null
  chmod 1777 "$dir/out"
  for sub in filter daemon cgi-bin driver monitor notifier; do
    [ -e /usr/lib/cups/$sub ] && ln -sfn /usr/lib/cups/$sub "$dir/bin/$sub"
  done
  cat > "$dir/bin/backend/capture" <<'BACKEND'
#!/bin/sh
# capture:PATH - appends the job to PATH.
[ $# -eq 0 ] && { echo 'file capture "Unknown" "Capture to a file"'; exit 0; }
out=${DEVICE_URI#capture:}
if [ $# -ge 6 ]; then cat "$6" >> "$out"; else cat >> "$out"; fi
BACKEND
  chmod 755 "$dir/bin/backend/capture"

  cat > "$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
ServerBin $dir/bin
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/state/printcap
User lp
Group lp
SystemGroup root
FileDevice No
CONF
  cat > "$dir/etc/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel info
Browsing No
DefaultShared No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  CUPS_SERVER=$dir/cups.sock
  export CUPS_SERVER
  /usr/sbin/cupsd -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" || return 1
  wait_for 30 lpstat -r
}

cupsd_stop() {
  dir=$1
  pid=$(cat "$dir/cache/cupsd.pid" "$dir/state/cupsd.pid" 2>/dev/null | head -n 1)
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$pid" ] && wait_for 30 sh -c "! kill -0 $pid"
  return 0
}
