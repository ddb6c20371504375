#!/usr/bin/env bash
# Builds the station and shows it upgrading a simulated unit.
#
# Makes a working folder demo/ with two demo images, starts a simulated
# KX-R818 V2 unit on a pseudo-terminal (announced in the station's port
# directory), then starts the station in demo/, where the station's companion
# TFTP server serves the images. In the window: choose the port ending in
# "kx-unit-sim", press 打开串口, scan (type) a WAN MAC address and a serial
# number longer than 18 characters, then press Enter in this terminal to power
# the unit on. Each further Enter powers on the next unit; Ctrl+C ends the demo.
# The station records every unit in demo/records/ (a CSV line per unit and its
# console log); the simulator copies everything it printed to
# demo/kx-unit-sim.console, to compare with the logs.
#
# Needs a display and, for the companion server's UDP port 69, root (or
# cap_net_bind_service on build-plain/bin/kx-tftpd).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-plain"
work="$root/demo"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no display (DISPLAY or WAYLAND_DISPLAY is unset)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -G Ninja
cmake --build "$build" -j "$(nproc)" --target kx-station kx-tftpd kx-unit-sim

mkdir -p "$work"
# Demo images: a boot loader that fits its 192 KiB flash area and a 4 MiB firmware.
[ -f "$work/zxrouter.img" ] || head -c $((192 * 1024)) /dev/urandom > "$work/zxrouter.img"
[ -f "$work/firmware.img" ] || head -c $((4 * 1024 * 1024)) /dev/urandom > "$work/firmware.img"

sim_pid=""
station_pid=""
cleanup() {
  [ -n "$station_pid" ] && kill "$station_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

"$build/bin/kx-unit-sim" --name kx-unit-sim --server-ip 127.0.0.1 --power-on signal \
  --record "$work/kx-unit-sim.json" --console-copy "$work/kx-unit-sim.console" &
sim_pid=$!
sleep 0.5
kill -0 "$sim_pid" 2>/dev/null || { echo "demo: the simulator did not start" >&2; exit 1; }

(cd "$work" && exec "$build/bin/kx-station" --records-dir "$work/records") &
station_pid=$!

cat <<TEXT

The station is running in $work, with a simulated unit on the port "kx-unit-sim".
  1. In the window choose the port ending in kx-unit-sim and press 打开串口.
  2. Type a WAN MAC address (e.g. 001122AABBCC) and a serial number of 19 to 21
     characters (e.g. KXR818V2SN0000000001).
  3. Press Enter here to power the unit on; it upgrades by itself to PASS
     (about 45 seconds from power-on). Enter again powers on the next unit.
Close the station's window or press Ctrl+C here to end.
The simulator's record: $work/kx-unit-sim.json
The station's records: $work/records/ (one CSV file per day, one log per unit)

TEXT

while kill -0 "$station_pid" 2>/dev/null; do
  if read -r -t 1 _; then
    kill -USR1 "$sim_pid" 2>/dev/null && echo "demo: unit powered on"
  elif [ $? -le 128 ]; then
    sleep 1  # no terminal to read from: just wait for the window to close
  fi
done
