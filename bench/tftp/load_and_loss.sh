#!/usr/bin/env bash
# kx-tftpd beside tftpd-hpa in one run, under load and under loss:
#
#   load   CLIENTS (default 32) curl clients at once fetch a 4 MiB image at
#          block size 1468 over loopback, each from a loopback address of its
#          own (127.0.0.2 on), as units on a bench each have theirs (kx-tftpd
#          serves a few transfers per address); the wall time until the last
#          copy is in, every copy checked byte for byte
#   loss   U-Boot under QEMU on the MIPS Malta board, whose emulated NIC drops
#          frames that come too close together, fetches 4 MiB at block size
#          1468 with window 8 (tests/uboot/uboot_tftp.py bench), checked by
#          U-Boot's crc32
#
# Each is run ROUNDS times (default 5 for load, LOSS_ROUNDS, default 3, for
# loss), the two servers alternating; the median of each server is printed
# with the ratio tftpd-hpa / kx-tftpd (above 1.00: kx-tftpd is faster).
#
#   bash bench/tftp/load_and_loss.sh [BUILD_DIR] [load|loss|both]   (default: build-plain, both)
#
# Needs root: tftpd-hpa is run as root, as it is meant to run (install it
# with scripts/install-deps.sh), and the loss part uses a network namespace.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build-plain}"
parts="${2:-both}"
kx="$build/bin/kx-tftpd"
hpa=/usr/sbin/in.tftpd
rounds="${ROUNDS:-5}"
loss_rounds="${LOSS_ROUNDS:-3}"
clients="${CLIENTS:-32}"
[ -x "$kx" ] || { echo "no $kx: build the project first" >&2; exit 1; }
[ -x "$hpa" ] || { echo "no $hpa: run scripts/install-deps.sh" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "run as root (runs tftpd-hpa)" >&2; exit 1; }

work="$(mktemp -d /tmp/kx-tftp-load-XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

run_load() {
  mkdir -p "$work/served" "$work/out"
  chmod 755 "$work" "$work/served"   # tftpd-hpa drops to its own user
  head -c $((4 << 20)) /dev/urandom > "$work/served/firmware.img"
  chmod 644 "$work/served/firmware.img"
  free_port() { python3 -c 'import socket;s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);s.bind(("127.0.0.1",0));print(s.getsockname()[1])'; }
  local kx_port hpa_port
  kx_port="$(free_port)"; hpa_port="$(free_port)"
  "$kx" --address 127.0.0.1 --port "$kx_port" --folder "$work/served" \
    --pid-file "$work/kx.pid" --log-file "$work/kx.log" & pids+=($!)
  "$hpa" -L -a "127.0.0.1:$hpa_port" -s "$work/served" & pids+=($!)
  sleep 1

  fetch_all() {  # port -> seconds until all $clients copies are in, each checked
    local port="$1" start end i failed=0 fetchers=()
    rm -f "$work/out/"*
    start="$(date +%s.%N)"
    for i in $(seq "$clients"); do
      curl -sS --max-time 300 --tftp-blksize 1468 --interface "127.0.0.$((i + 1))" -o "$work/out/$i" \
        "tftp://127.0.0.1:$port/firmware.img" & fetchers+=($!)
    done
    for pid in "${fetchers[@]}"; do wait "$pid" || failed=1; done
    end="$(date +%s.%N)"
    for i in $(seq "$clients"); do
      cmp -s "$work/out/$i" "$work/served/firmware.img" || failed=1
    done
    [ "$failed" -eq 0 ] || { echo "a copy from port $port failed or differs" >&2; exit 1; }
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
  }

  local kx_times=() hpa_times=() t
  for round in $(seq "$rounds"); do
    t="$(fetch_all "$kx_port")"; kx_times+=("$t")
    t="$(fetch_all "$hpa_port")"; hpa_times+=("$t")
    echo "load round $round: kx-tftpd ${kx_times[-1]} s, tftpd-hpa ${hpa_times[-1]} s"
  done
  local kx_median hpa_median
  kx_median="$(printf '%s\n' "${kx_times[@]}" | median)"
  hpa_median="$(printf '%s\n' "${hpa_times[@]}" | median)"
  echo "load: $clients clients x 4 MiB, blksize 1468, median of $rounds:" \
    "kx-tftpd $kx_median s, tftpd-hpa $hpa_median s, ratio hpa/kx $(ratio "$hpa_median" "$kx_median")"
}

run_loss() {
  local kx_times=() hpa_times=() line seconds
  for round in $(seq "$loss_rounds"); do
    while read -r line; do
      echo "loss round $round: $line"
      # "malta 4 MiB 1468 8 kx-tftpd 10.60 ok": a fetch that failed counts as LIMIT.
      seconds="$(awk '{ print $7 }' <<<"$line")"
      [[ "$line" == *" ok" ]] || seconds="${LIMIT:-120}"
      case "$line" in
        *kx-tftpd*) kx_times+=("$seconds") ;;
        *tftpd-hpa*) hpa_times+=("$seconds") ;;
      esac
    done < <(python3 "$root/tests/uboot/uboot_tftp.py" bench --board malta --tftpd "$kx" \
               --hpa "$hpa" --sizes 4 --blksizes 1468 --windows 8 --limit "${LIMIT:-120}" |
             grep '^malta')
  done
  local kx_median hpa_median
  kx_median="$(printf '%s\n' "${kx_times[@]}" | median)"
  hpa_median="$(printf '%s\n' "${hpa_times[@]}" | median)"
  echo "loss: U-Boot on Malta, 4 MiB, blksize 1468, window 8, median of $loss_rounds:" \
    "kx-tftpd $kx_median s, tftpd-hpa $hpa_median s, ratio hpa/kx $(ratio "$hpa_median" "$kx_median")"
}

case "$parts" in
  load) run_load ;;
  loss) run_loss ;;
  both) run_load; run_loss ;;
  *) echo "unknown part: $parts (load, loss or both)" >&2; exit 2 ;;
esac
