#!/usr/bin/env bash
# Runs a Windows program of the build under wine, headless:
#
#   scripts/wine-run.sh PREFIX [--path DIR]... [--display D] PROGRAM.exe [ARG...]
#   scripts/wine-run.sh PREFIX [--display D]       (only makes the prefix)
#
# PREFIX is a private wine prefix (made on first use, under a lock so that
# tests started together make it once). The mingw runtime DLLs, and those in
# each DIR given (Qt's), are found through WINEPATH. Without --display the
# prefix has no display at all; with it, its windows are shown on the X
# display D (a prefix is made for one or the other). The program's exit
# status is this script's.
set -euo pipefail

prefix="$1"
shift
dll_dirs=()
display=""
while true; do
  case "${1:-}" in
    --path) dll_dirs+=("$2") ;;
    --display) display="$2" ;;
    *) break ;;
  esac
  shift 2
done
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
gcc_dlls="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
winepath="Z:${gcc_dlls//\//\\};Z:\\usr\\x86_64-w64-mingw32\\lib"
for dir in "${dll_dirs[@]}"; do winepath+=";Z:${dir//\//\\}"; done
export WINEPATH="$winepath${WINEPATH:+;$WINEPATH}"
unset DISPLAY WAYLAND_DISPLAY
# The null display driver: windows exist (and can be found and sent
# messages) without any display. Or X11 on the display given.
driver=null
if [ -n "$display" ]; then
  export DISPLAY="$display"
  driver=x11
fi

if [ ! -f "$prefix/.ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.ready" ]; then
      wineboot -i >/dev/null 2>&1
      wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$driver" /f >/dev/null 2>&1
      wineserver -k || true
      wineserver -w
      echo "$driver" >"$prefix/.ready"
    fi
  ) 9>"$prefix.lock"
fi
made_for="$(cat "$prefix/.ready")"
if [ "${made_for:-null}" != "$driver" ]; then
  echo "wine-run: $prefix was made for the $made_for display driver, not $driver" >&2
  exit 2
fi
[ $# -gt 0 ] || exit 0
# The prefix's server is started here, detached from this script's output
# (started by the program, it would keep the caller's pipes open for as long
# as it lives), and outlives short pauses between programs; when it already
# runs this does nothing.
wineserver -p60 </dev/null >/dev/null 2>&1 || true
# Likewise the session's own programs (services, device drivers): the first
# program of a session starts them and they inherit its output, which would
# keep the caller waiting on its pipes until they end. Started here, they
# hold /dev/null; when they already run this costs a few milliseconds.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
exec wine "$@"
