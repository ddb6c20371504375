#!/usr/bin/env bash
# Times kx-tftpd against tftpd-hpa and atftpd on loopback: the same client
# (curl), the same 16 MiB file, block sizes 512 and 1468. Each fetch is run
# RUNS times (default 5) and the best time kept; the ratio printed is the
# peer's time over kx-tftpd's, so above 1.00 means kx-tftpd is faster.
#
#   bash bench/tftp/compare_servers.sh [BUILD_DIR]     (default: build-plain)
#
# Needs root: it installs the two peers with apt-get (keeping their services
# from starting on port 69) and runs tftpd-hpa as root, as it is meant to run.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build-plain}"
kx="$build/bin/kx-tftpd"
runs="${RUNS:-5}"
[ -x "$kx" ] || { echo "no $kx: build the project first" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "run as root (installs and runs the peer servers)" >&2; exit 1; }

work="$(mktemp -d /tmp/kx-tftp-bench-XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The two peers conflict as packages, so one may have to be run from its
# unpacked .deb. Their postinst scripts are kept from starting daemons on
# port 69 through policy-rc.d.
export DEBIAN_FRONTEND=noninteractive
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
apt_install() {
  local policy=/usr/sbin/policy-rc.d made="" status=0
  if [ ! -e "$policy" ]; then printf '#!/bin/sh\nexit 101\n' > "$policy"; chmod 755 "$policy"; made=1; fi
  apt-get install -y -q --no-install-recommends --no-remove "$@" >/dev/null 2>&1 || status=$?
  if [ -n "$made" ]; then rm -f "$policy"; fi
  return "$status"
}
peer() {  # package program -> path of the program
  local package="$1" program="$2"
  if ! installed "$package"; then
    if ! apt_install "$package"; then
      (cd "$work" && apt-get download -q "$package" >/dev/null && dpkg-deb -x "$package"_*.deb "$work/peers")
    fi
  fi
  if installed "$package"; then echo "/usr/sbin/$program"; else echo "$work/peers/usr/sbin/$program"; fi
}
installed curl || apt_install curl
apt_install libwrap0 libpcre2-8-0
in_tftpd="$(peer tftpd-hpa in.tftpd)"
atftpd="$(peer atftpd atftpd)"

mkdir -p "$work/served"
chmod 755 "$work" "$work/served"   # tftpd-hpa and atftpd drop to their own users
head -c $((16 << 20)) /dev/urandom > "$work/served/image.bin"
chmod 644 "$work/served/image.bin"

free_port() { python3 -c 'import socket;s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);s.bind(("127.0.0.1",0));print(s.getsockname()[1])'; }
kx_port="$(free_port)"; hpa_port="$(free_port)"; atftp_port="$(free_port)"

"$kx" --address 127.0.0.1 --port "$kx_port" --folder "$work/served" \
  --pid-file "$work/kx.pid" --log-file "$work/kx.log" & pids+=($!)
"$in_tftpd" -L -a "127.0.0.1:$hpa_port" -s "$work/served" & pids+=($!)
"$atftpd" --daemon --no-fork --port "$atftp_port" --bind-address 127.0.0.1 \
  --logfile "$work/atftpd.log" "$work/served" & pids+=($!)
sleep 1

fetch_time() {  # port blksize -> best seconds over $runs fetches
  local port="$1" blksize="$2" best="" start end t
  for _ in $(seq "$runs"); do
    rm -f "$work/out.bin"
    start="$(date +%s.%N)"
    curl -sS --max-time 120 --tftp-blksize "$blksize" -o "$work/out.bin" "tftp://127.0.0.1:$port/image.bin"
    end="$(date +%s.%N)"
    cmp -s "$work/out.bin" "$work/served/image.bin" || { echo "wrong bytes from port $port" >&2; exit 1; }
    t="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
    best="$(awk -v t="$t" -v best="$best" 'BEGIN { print (best == "" || t < best) ? t : best }')"
  done
  printf '%.3f' "$best"
}

echo "16 MiB over loopback with curl $(curl --version | head -1 | cut -d' ' -f2), best of $runs"
printf '%-10s %-10s %10s %14s\n' blksize server seconds "peer/kx-tftpd"
for blksize in 512 1468; do
  ours="$(fetch_time "$kx_port" "$blksize")"
  printf '%-10s %-10s %10s %14s\n' "$blksize" kx-tftpd "$ours" "1.00"
  for peer in "tftpd-hpa:$hpa_port" "atftpd:$atftp_port"; do
    t="$(fetch_time "${peer#*:}" "$blksize")"
    printf '%-10s %-10s %10s %14.2f\n' "$blksize" "${peer%%:*}" "$t" "$(awk -v a="$t" -v b="$ours" 'BEGIN { print a / b }')"
  done
done
