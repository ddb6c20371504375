#!/usr/bin/env bash
# Installs the Windows installer silently into a wine prefix, checks what it
# put where and the firewall rule it made, runs the installed station on the
# offscreen platform (which starts its companion kx-tftpd.exe), installs
# again over it, then uninstalls and checks that nothing is left.
#
# wine's netsh.exe accepts firewall commands and does nothing, so the prefix
# gets a stand-in (netsh_recorder.exe of the build) that records each command
# line the installer runs; the check reads them, in order, and makes the
# rule's creation fail once to see the installer report it.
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
# The stand-in for netsh, taken before wine's own.
cp "$build/bin/netsh_recorder.exe" "$prefix/drive_c/windows/system32/netsh.exe"
"${run[@]}" reg add 'HKCU\Software\Wine\DllOverrides' /v netsh.exe /d native /f >/dev/null
netsh_log="$prefix/drive_c/netsh.log"
rm -f "$netsh_log" "$prefix/drive_c/netsh.exit"
rule_delete='netsh advfirewall firewall delete rule name="kx-tftpd"'
rule_add="netsh advfirewall firewall add rule name=\"kx-tftpd\" dir=in action=allow protocol=UDP \
profile=domain,private remoteip=localsubnet program=\"C:\\$folder\\kx-tftpd.exe\" enable=yes"

# The netsh commands run so far, as many as expected ($@, in order).
check_netsh() {
  local expected
  expected="$(printf '%s\n' "$@")"
  [ "$(tr -d '\r' <"$netsh_log" 2>/dev/null)" = "$expected" ] || {
    echo "expected:" >&2
    echo "$expected" >&2
    echo "ran:" >&2
    cat "$netsh_log" >&2 2>/dev/null || true
    fail "the installer's firewall commands are not the expected ones"
  }
}

"${run[@]}" "$setup" /S "/D=C:\\$folder"
check_netsh "$rule_delete" "$rule_add"
echo "firewall: the earlier rule deleted by name, then one made for kx-tftpd.exe on the local subnet, domain and private profiles"
for file in kx-station.exe kx-tftpd.exe uninstall.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
            Qt6Network.dll libpq.dll libssl-3-x64.dll libcrypto-3-x64.dll libstdc++-6.dll \
            libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll; do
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

# Installed again: the rule is replaced, not added to; a rule that cannot be
# made is reported (exit status 2 of the silent install).
"${run[@]}" "$setup" /S "/D=C:\\$folder"
check_netsh "$rule_delete" "$rule_add" "$rule_delete" "$rule_add"
echo 1 >"$prefix/drive_c/netsh.exit"
status=0
"${run[@]}" "$setup" /S "/D=C:\\$folder" || status=$?
rm -f "$prefix/drive_c/netsh.exit"
[ "$status" -eq 2 ] || fail "an install whose firewall rule failed ended with $status, not 2"
check_netsh "$rule_delete" "$rule_add" "$rule_delete" "$rule_add" "$rule_delete" "$rule_add"
echo "reinstalled: the rule replaced each time; a failed rule is reported"
WINEPREFIX="$prefix" wineserver -k || true

"${run[@]}" "C:\\$folder\\uninstall.exe" /S
wait_until '[ ! -e "$installed/kx-station.exe" ] && [ ! -e "$menu" ]' ||
  fail "uninstall left files: $(find "$installed" "$menu" 2>/dev/null | head)"
wait_until '[ "$(wc -l <"$netsh_log")" -ge 7 ]' || true
check_netsh "$rule_delete" "$rule_add" "$rule_delete" "$rule_add" "$rule_delete" "$rule_add" \
  "$rule_delete"
echo "uninstalled: nothing left; the rule deleted"
