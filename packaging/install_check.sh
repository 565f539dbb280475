#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop reads:
# the desktop file, the AppStream metadata, the manual pages (warnings count
# as failures), the icons, the bash completion and the programs' --version.
#   install_check.sh BUILD_DIR VERSION COMPLETIONS_DIR
set -u
build=$1 version=$2 completions=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
trap 'exit 1' INT TERM  # a timeout's kill still runs the EXIT trap
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs a check; any output on standard error is a failure too.
quiet() {
  local err
  err=$("$@" 2>&1 >/dev/null) || { fail "$* exited non-zero: $err"; return; }
  [ -z "$err" ] || fail "$*: $err"
}

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }

share=$prefix/share
for file in bin/vesko libexec/vesko-register/vesko-helper bin/vesko-register \
            share/vesko-register/talvik.hlp \
            share/man/man1/vesko.1 share/man/man1/vesko-register.1 \
            share/applications/vesko-register.desktop share/metainfo/de.vesko.register.metainfo.xml \
            share/icons/hicolor/48x48/apps/vesko-register.png \
            share/icons/hicolor/scalable/apps/vesko-register.svg "$completions/vesko"; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done

# desktop-file-validate writes its warnings on standard output.
out=$(desktop-file-validate "$share/applications/vesko-register.desktop" 2>&1) && [ -z "$out" ] ||
  fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net "$share/metainfo/de.vesko.register.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $out"

for page in vesko vesko-register; do
  quiet groff -k -man -z -ww "$share/man/man1/$page.1"
  LC_ALL=C.UTF-8 MANWIDTH=80 quiet man --warnings -E UTF-8 -l "$share/man/man1/$page.1"
  grep -q '@[A-Z]*@' "$share/man/man1/$page.1" && fail "$page.1 keeps a placeholder"
done
grep -q "Vesko-Register $version" "$share/man/man1/vesko.1" || fail "vesko.1 names no version $version"

# The PNG is 48 by 48 (IHDR width and height), the SVG is well-formed XML.
size=$(od -An -tu1 -j16 -N8 "$share/icons/hicolor/48x48/apps/vesko-register.png" | tr -s ' ')
[ "$size" = " 0 0 0 48 0 0 0 48" ] || fail "PNG is not 48x48:$size"
python3 -c 'import sys, xml.dom.minidom as m; m.parse(sys.argv[1])' \
  "$share/icons/hicolor/scalable/apps/vesko-register.svg" || fail "SVG is not well-formed"

# The programs say their version without a display.
[ "$("$prefix/bin/vesko" --version)" = "vesko (Vesko-Register) $version" ] || fail "vesko --version"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/vesko-register" --version)" = \
  "vesko-register (Vesko-Register) $version" ] || fail "vesko-register --version"
# vesko finds the helper that runs print, queues and import where it is installed.
"$prefix/bin/vesko" queues --help | grep -q '^Aufruf: vesko queues' || fail "vesko queues --help"

# The service unit as systemd reads it, pointed at this prefix's vesko.
unit=$prefix/lib/systemd/system/vesko-serve.service
if [ -f "$unit" ]; then
  sed "s|^ExecStart=[^ ]*/vesko |ExecStart=$prefix/bin/vesko |" "$unit" >"$prefix/vesko-serve.service"
  out=$(systemd-analyze verify --man=no "$prefix/vesko-serve.service" 2>&1) && [ -z "$out" ] ||
    fail "systemd-analyze verify: $out"
else
  fail "not installed: lib/systemd/system/vesko-serve.service"
fi
"$prefix/bin/vesko" serve --help | grep -q '^Aufruf: vesko serve' || fail "vesko serve --help"

# The completion, as bash-completion loads it, in a folder with a register
# and an update.
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
touch "$work/REG.FRM" "$work/NEU.ZRI" "$work/notiz.txt"
complete_line() {
  (cd "$work" && bash --norc -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    # The words as readline splits them: "--option=value" is three.
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; COMP_WORDS=()
    for word in "$@"; do
      if [[ $word == --*=* ]]; then COMP_WORDS+=("${word%%=*}" "=" "${word#*=}")
      else COMP_WORDS+=("$word"); fi
    done
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _vesko vesko "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$prefix/$completions/vesko" "$@")
}
expect_completion() {
  local want=$1; shift
  local got
  got=$(complete_line "$@")
  [ "$got" = "$want" ] || fail "completion of '$*': '$got', expected '$want'"
}
expect_completion "search " vesko sea
expect_completion "serve " vesko ser
expect_completion "--keyword " vesko search REG.FRM --keyw
expect_completion "--output " vesko print REG.FRM --out
expect_completion "REG.FRM " vesko learn ""
expect_completion "NEU.ZRI " vesko append REG.FRM ""
expect_completion "NEU.ZRI REG.FRM " vesko check ""
expect_completion "cp850 " vesko search REG.FRM --encoding c
expect_completion "cp850 " vesko search REG.FRM --encoding=c
expect_completion "REG.FRM " vesko search --encoding=cp850 ""
expect_completion "--listen " vesko serve REG.FRM --li
expect_completion "REG.FRM " vesko serve --threads 2 ""

[ "$failures" -eq 0 ] || exit 1
echo "ok: installed into a scratch prefix and checked"
