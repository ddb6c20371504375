#!/usr/bin/env bash
# Times U-Boot's own TFTP client (Debian's u-boot-qemu under QEMU, as
# tests/uboot/uboot_tftp.py runs it) fetching a 4 MiB and a 33 MiB file from
# kx-tftpd and from tftpd-hpa, lockstep and windowed, at block sizes 512 and
# 1468, on the arm64 board; then 4 MiB at windows 1, 2 and 8 over the Malta
# board, whose emulated NIC drops frames now and then (a lossy link). Every
# fetch is checked with U-Boot's crc32; a fetch that takes longer than LIMIT
# seconds (default 120) is stopped and reported.
#
#   bash bench/tftp/uboot_fetch_times.sh [BUILD_DIR]     (default: build-plain)
#
# Needs root: it installs tftpd-hpa with apt-get (keeping its service from
# starting) and runs both servers on port 69 of a private network namespace.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build-plain}"
kx="$build/bin/kx-tftpd"
limit="${LIMIT:-120}"
[ -x "$kx" ] || { echo "no $kx: build the project first" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "run as root (installs and runs tftpd-hpa)" >&2; exit 1; }

work="$(mktemp -d /tmp/kx-uboot-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT

export DEBIAN_FRONTEND=noninteractive
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
in_tftpd=/usr/sbin/in.tftpd
if ! installed tftpd-hpa; then
  # tftpd-hpa conflicts with atftpd: when apt-get will not install it, it is
  # run from its unpacked package. policy-rc.d keeps its service from starting.
  policy=/usr/sbin/policy-rc.d made=""
  if [ ! -e "$policy" ]; then printf '#!/bin/sh\nexit 101\n' > "$policy"; chmod 755 "$policy"; made=1; fi
  apt-get install -y -q --no-install-recommends --no-remove tftpd-hpa >/dev/null 2>&1 || true
  if [ -n "$made" ]; then rm -f "$policy"; fi
  if ! installed tftpd-hpa; then
    (cd "$work" && apt-get download -q tftpd-hpa >/dev/null && dpkg-deb -x tftpd-hpa_*.deb "$work/peer")
    in_tftpd="$work/peer/usr/sbin/in.tftpd"
  fi
fi

driver="$root/tests/uboot/uboot_tftp.py"
echo "U-Boot $(dpkg-query -W -f='${Version}' u-boot-qemu), QEMU $(dpkg-query -W -f='${Version}' qemu-system-arm)"
python3 "$driver" bench --board arm64 --tftpd "$kx" --hpa "$in_tftpd" \
  --sizes 4,33 --blksizes 512,1468 --windows 1,8 --limit "$limit" --work "$work/arm64"
python3 "$driver" bench --board malta --tftpd "$kx" --hpa "$in_tftpd" \
  --sizes 4 --blksizes 1468 --windows 1,2,8 --limit "$limit" --work "$work/malta" | tail -n +2
