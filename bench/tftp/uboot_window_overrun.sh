#!/usr/bin/env bash
# Whether a window overruns U-Boot's receive ring: U-Boot under QEMU on the
# MIPS Malta board (its pcnet card, a ring of 4 receive buffers) fetches
# 4 MiB at block size 1468, lockstep (window 1) and window 8, from kx-tftpd
# and from tftpd-hpa (which ignores the window: lockstep always), on two
# links:
#
#   direct  U-Boot talks to the server through QEMU's user networking; the
#           link loses only what the emulated card drops when frames come
#           faster than U-Boot empties its ring
#   lossy   a relay on port 69 passes each datagram on to the server (port
#           6969), either way, losing LOSS per cent of them (default 0.05)
#
# Each fetch is run ROUNDS times (default 5), the servers alternating, and
# checked with U-Boot's crc32. Every row gives the seconds and the DATA
# datagrams the server sent against the distinct blocks (counted on the
# namespace's loopback: anything above the blocks is a resend); then the
# median of each server, link and window.
#
#   bash bench/tftp/uboot_window_overrun.sh [BUILD_DIR]   (default: build-plain)
#
# Needs root (a packet socket on the namespace's loopback counts the data),
# tftpd-hpa installed (scripts/install-deps.sh) and QEMU's Malta firmware
# (the seabios and ipxe-qemu packages).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build-plain}"
kx="$build/bin/kx-tftpd"
hpa=/usr/sbin/in.tftpd
rounds="${ROUNDS:-5}"
loss="${LOSS:-0.05}"
[ -x "$kx" ] || { echo "no $kx: build the project first" >&2; exit 1; }
[ -x "$hpa" ] || { echo "no $hpa: run scripts/install-deps.sh" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "run as root" >&2; exit 1; }

work="$(mktemp -d /tmp/kx-uboot-overrun-XXXXXX)"
trap 'rm -rf "$work"' EXIT
driver="$root/tests/uboot/uboot_tftp.py"

echo "U-Boot $(dpkg-query -W -f='${Version}' u-boot-qemu), QEMU $(dpkg-query -W -f='${Version}' qemu-system-mips)"
for link in direct lossy; do
  extra=()
  [ "$link" = lossy ] && extra=(--loss "$loss")
  python3 "$driver" bench --board malta --tftpd "$kx" --hpa "$hpa" --sizes 4 --blksizes 1468 \
    --windows 1,8 --rounds "$rounds" --limit "${LIMIT:-120}" --work "$work/$link" "${extra[@]}" |
    sed "s/^/$link /" | tee "$work/$link.txt"
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# "direct malta 4 MiB 1468 8 kx-tftpd 0.61 3001/2858 ok": a fetch that failed
# counts as LIMIT.
echo
echo "median of $rounds: seconds, and DATA datagrams sent for 2858 blocks (lossy: $loss % lost either way)"
for link in direct lossy; do
  for window in 1 8; do
    for server in kx-tftpd tftpd-hpa; do
      rows="$(awk -v w="$window" -v s="$server" '$6 == w && $7 == s' "$work/$link.txt")"
      [ -n "$rows" ] || continue
      seconds="$(awk -v limit="${LIMIT:-120}" '{ print ($NF == "ok") ? $8 : limit }' <<<"$rows" | median)"
      sent="$(awk '{ split($9, d, "/"); print d[1] }' <<<"$rows" | median)"
      printf '%-7s window %s  %-10s %7.2f s  %6d data\n' "$link" "$window" "$server" "$seconds" "$sent"
    done
  done
done
