#!/usr/bin/env bash
# Installs the Windows installer silently into a wine prefix, checks what it
# put where, runs the installed station on the offscreen platform (which
# starts its companion kx-tftpd.exe), then uninstalls and checks that nothing
# is left.
#
#   bash scripts/check-windows-installer.sh [BUILD_DIR]   (default: build-windows)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-windows}")"
prefix="$build/wine-installer"
run=("$root/scripts/wine-run.sh" "$prefix")
setup="$(ls "$build"/kx-station-*-setup.exe)"
folder="kx-install-check"
installed="$prefix/drive_c/$folder"

fail() {
  echo "check-windows-installer: $*" >&2
  exit 1
}

wait_until() {
  local guard=$((SECONDS + 60))
  until eval "$1"; do
    [ "$SECONDS" -lt "$guard" ] || return 1
    sleep 0.5
  done
}

"${run[@]}"
"${run[@]}" "$setup" /S "/D=C:\\$folder"
for file in kx-station.exe kx-tftpd.exe uninstall.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
            Qt6Network.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll \
            platforms/qwindows.dll styles/qwindowsvistastyle.dll; do
  [ -f "$installed/$file" ] || fail "$file not installed"
done
menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/KX Station"
[ -f "$menu/KX-R818 V2 upgrade station.lnk" ] || fail "no Start-menu shortcut"
echo "installed: $(find "$installed" -type f | wc -l) files and the Start-menu shortcut"

version="$("${run[@]}" "C:\\$folder\\kx-station.exe" --version | tr -d '\r')"
[[ "$version" == "kx-station "* ]] || fail "kx-station.exe --version said: $version"
echo "installed station: $version"

# The installed station runs with the installed Qt and plugins and starts
# its companion from its own folder.
"${run[@]}" "C:\\$folder\\kx-station.exe" -platform offscreen \
  --images-dir "C:\\$folder" >/dev/null 2>&1 &
station=$!
companion_running() { pgrep -f "$folder\\\\kx-tftpd.exe" >/dev/null; }
wait_until companion_running || { kill "$station"; fail "the installed station started no companion"; }
kill -0 "$station" 2>/dev/null || fail "the installed station ended"
echo "installed station runs; its companion kx-tftpd.exe runs"
kill "$station"
wait "$station" 2>/dev/null || true
WINEPREFIX="$prefix" wineserver -k || true

"${run[@]}" "C:\\$folder\\uninstall.exe" /S
wait_until '[ ! -e "$installed/kx-station.exe" ] && [ ! -e "$menu" ]' ||
  fail "uninstall left files: $(find "$installed" "$menu" 2>/dev/null | head)"
echo "uninstalled: nothing left"
