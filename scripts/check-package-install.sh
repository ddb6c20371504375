#!/usr/bin/env bash
# Installs the packages that scripts/build-packages.sh built with apt, as a
# bench PC would get them; checks that only the dialout group may run the
# installed kx-tftpd and that the README comes with the pages it links to;
# starts the installed station as an ordinary user in the
# dialout group from its home folder, as the desktop menu does, on the
# offscreen platform; checks that it shows its window and starts the
# installed kx-tftpd, which binds UDP port 69 through its capability and
# serves the images folder and nothing else; ends the station and starts it
# again with another images folder, whose images UDP port 69 must then serve,
# and whose new release, put in its place while the station runs, too; then
# purges both packages and checks that nothing of them is left. Needs
# root, a free UDP port 69, and a machine where the packages may be installed
# and removed (CI).
#
#   bash scripts/check-package-install.sh [PACKAGE_FOLDER]     default: build-deb/
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build-deb}"
packages=(kx-station kx-unit-sim)
user=nobody

fail() {
  echo "package check: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "needs root (apt install and purge)"
debs=()
for package in "${packages[@]}"; do
  found=("$dir/${package}_"*_"$(dpkg --print-architecture)".deb)
  [ -f "${found[0]}" ] || fail "no ${package} package in $dir (run scripts/build-packages.sh)"
  debs+=("$(cd "$(dirname "${found[0]}")" && pwd)/$(basename "${found[0]}")")
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
    fail "$package is installed already; the check needs a fresh install (apt-get purge $package)"
  fi
done
# UDP port 69 (hexadecimal 0045) must be free for the installed companion.
if grep -qs '^ *[0-9]*: [0-9A-F]*:0045 ' /proc/net/udp /proc/net/udp6; then
  fail "UDP port 69 is in use"
fi

work="$(mktemp -d)"
chmod 755 "$work"
home="$work/home"
run="$work/run"
station_pid=""
cleanup() {
  [ -n "$station_pid" ] && kill "$station_pid" 2>/dev/null || true
  if [ -f "$run/kx-station/tftpd.pid" ]; then
    local server
    server="$(cat "$run/kx-station/tftpd.pid")"
    [ "$(cat "/proc/$server/comm" 2>/dev/null)" = kx-tftpd ] && kill "$server" 2>/dev/null || true
  fi
  for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
      apt-get purge -y -q -o DPkg::Lock::Timeout=600 "$package" >/dev/null 2>&1 || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

echo "=== the maintainer script where the file system cannot hold capabilities ==="
# A setcap that fails as on such a file system: the installation goes on and
# says what happened.
mkdir "$work/fake-bin"
printf '#!/bin/sh\necho "Failed to set capabilities on file $2 (Operation not supported)" >&2\nexit 1\n' \
  > "$work/fake-bin/setcap"
chmod 755 "$work/fake-bin/setcap"
PATH="$work/fake-bin:$PATH" sh "$root/debian/kx-station.postinst" configure 2>"$work/postinst.err" ||
  fail "the maintainer script fails where setcap fails"
cat "$work/postinst.err"
grep -q "could not give /usr/bin/kx-tftpd the capability" "$work/postinst.err" ||
  fail "the maintainer script does not say that setcap failed"

export DEBIAN_FRONTEND=noninteractive
echo "=== apt install ${debs[*]##*/} ==="
# Only what the packages depend on: nothing recommended is relied upon.
apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "${debs[@]}"

echo "=== installed files ==="
dpkg -L "${packages[@]}" | sort -u > "$work/files"
# The configuration files (conffiles), which a removal keeps and a purge
# takes: the line database's settings.
dpkg-query -W -f='${Conffiles}\n' "${packages[@]}" | awk 'NF { print $1 }' | sort -u \
  > "$work/conffiles"
grep -qx /etc/kx-station/line.conf "$work/conffiles" ||
  fail "/etc/kx-station/line.conf is not a conffile of kx-station"
for path in /usr/bin/kx-station /usr/bin/kx-tftpd /usr/bin/kx-unit-sim \
            /usr/share/applications/kx-station.desktop \
            /usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/kx-station.png \
            /usr/share/man/man1/{kx-station,kx-tftpd,kx-unit-sim}.1.gz; do
  grep -qx "$path" "$work/files" && [ -f "$path" ] || fail "$path is not installed"
done
# The README, and the pages and pictures in docs/ it links to beside it, where
# its links expect them (debhelper compresses the pages).
doc=/usr/share/doc/kx-station
readme="$doc/README.md.gz"
[ -f "$readme" ] || readme="$doc/README.md"
[ -f "$readme" ] || fail "$doc/README.md is not installed"
linked="$(zcat -f "$readme" | grep -o '](docs/[^)#]*' | cut -c3- | sort -u)"
[ -n "$linked" ] || fail "the installed README links to nothing in docs/"
for page in $linked; do
  [ -f "$doc/$page" ] || [ -f "$doc/$page.gz" ] ||
    fail "$doc/$page, which the README links to, is not installed"
done
echo "documentation: ${readme##*/} and ${linked//$'\n'/ }"
capability="$(getcap /usr/bin/kx-tftpd)"
echo "getcap: $capability"
[[ "$capability" == *cap_net_bind_service=ep* ]] || fail "kx-tftpd lacks cap_net_bind_service"
# The capability reaches every port below 1024: only root and the bench
# operators' group may run the server.
[ "$(stat -c '%U:%G %a' /usr/bin/kx-tftpd)" = "root:dialout 754" ] ||
  fail "/usr/bin/kx-tftpd is $(stat -c '%U:%G %a' /usr/bin/kx-tftpd), not root:dialout 754"
# Through env: setpriv itself still holds root's capabilities when it starts
# its program, which would pass any permission check.
if setpriv --reuid="$user" --regid=nogroup --clear-groups env /usr/bin/kx-tftpd --help \
     >/dev/null 2>&1; then
  fail "$user, not in dialout, may run /usr/bin/kx-tftpd"
fi
setpriv --reuid="$user" --regid=nogroup --groups=dialout env /usr/bin/kx-tftpd --help >/dev/null ||
  fail "an operator in dialout may not run /usr/bin/kx-tftpd"
echo "kx-tftpd: $(stat -c '%U:%G %a' /usr/bin/kx-tftpd), refused to $user, run by dialout"
version="$(dpkg-query -W -f='${Version}' kx-station)"
[ "$(kx-station --version)" = "kx-station $version" ] ||
  fail "kx-station --version says '$(kx-station --version)', the package is $version"
kx-station --help | grep -q -- '--images-dir' || fail "kx-station --help does not name --images-dir"

echo "=== the menu entry's command, run as $user in the dialout group from its home ==="
# What the desktop menu runs: the entry's Exec line, which takes no arguments.
command="$(sed -n 's/^Exec=//p' /usr/share/applications/kx-station.desktop)"
[ "$command" = kx-station ] || fail "the menu entry runs '$command'"
mkdir -p "$home" "$run"
chown "$user" "$home" "$run"
chmod 700 "$run"
echo "not for the network" > "$home/private.txt"
chown "$user" "$home/private.txt"
pid_file="$run/kx-station/tftpd.pid"

# Starts the station as the operator with the arguments given and waits until
# a companion other than the one named ($1, or "") records itself.
start_station() {
  local previous="$1"
  shift
  (cd "$home" && exec setpriv --reuid="$user" --regid=nogroup --groups=dialout \
     env -i HOME="$home" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$run" QT_QPA_PLATFORM=offscreen \
     LANG=C.UTF-8 "$command" "$@") >"$work/station.log" 2>&1 &
  station_pid=$!
  for _ in $(seq 300); do
    [ -s "$pid_file" ] && [ "$(cat "$pid_file")" != "$previous" ] && break
    kill -0 "$station_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$station_pid" 2>/dev/null || { cat "$work/station.log"; fail "kx-station ended"; }
  [ -s "$pid_file" ] && [ "$(cat "$pid_file")" != "$previous" ] || {
    cat "$work/station.log" "$run/kx-station/kx-tftpd.log"
    fail "kx-station did not start a companion of its own"
  }
  server="$(cat "$pid_file")"
  [ "$(readlink "/proc/$server/exe")" = /usr/bin/kx-tftpd ] || fail "the companion is not /usr/bin/kx-tftpd"
  [ "$(stat -c %U "/proc/$server")" = "$user" ] || fail "the companion does not run as $user"
}

end_station() {
  kill "$station_pid"
  wait "$station_pid" 2>/dev/null || true
  station_pid=""
}

# Fetches both images from UDP port 69 and compares them with those of $1.
fetch_images() {
  for image in zxrouter.img firmware.img; do
    curl -s --max-time 30 -o "$work/$image" "tftp://127.0.0.1/$image" ||
      fail "TFTP fetch of $image failed"
    cmp -s "$work/$image" "$1/$image" || fail "TFTP gave another $image than the one in $1"
  done
}

start_station ""
images="$home/.local/share/kx-station/images"
log_line="$(grep -m1 'started:' "$run/kx-station/kx-tftpd.log" || true)"
echo "kx-tftpd.log: $log_line"
[[ "$log_line" == *"serving $images on 0.0.0.0:69"* ]] ||
  fail "the companion does not serve the default images folder on port 69"
[ -d "$images" ] || fail "the station did not make its images folder"

# The images the operator puts in the folder reach a TFTP client on port 69;
# the home folder the station was started in does not.
head -c $((192 * 1024)) /dev/urandom > "$images/zxrouter.img"
head -c $((1024 * 1024)) /dev/urandom > "$images/firmware.img"
chmod 644 "$images"/*.img
fetch_images "$images"
if curl -s --max-time 30 -o "$work/private.txt" "tftp://127.0.0.1/private.txt"; then
  fail "the companion served a file of the home folder"
fi
echo "served both images from $images on UDP port 69; nothing of the home folder"

echo "=== the station ended and started again with another images folder ==="
# The companion outlives the station; the next start must replace it, though
# its capability makes it non-dumpable, so that port 69 serves the new folder.
end_station
first="$server"
second="$work/second-images"
mkdir "$second"
head -c $((192 * 1024)) /dev/urandom > "$second/zxrouter.img"
head -c $((1024 * 1024)) /dev/urandom > "$second/firmware.img"
chmod 755 "$second"
chmod 644 "$second"/*.img
start_station "$first" --images-dir "$second"
for _ in $(seq 100); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$first" 2>/dev/null || fail "the first companion was not ended"
fetch_images "$second"
echo "the second start replaced companion $first by $server, which serves $second"

echo "=== a new release put in place of the images folder while the station runs ==="
# A bench moves the old folder aside and makes the new one in its place; the
# running companion must serve the new images at the next request.
mv "$second" "$second.old"
mkdir "$second"
head -c $((160 * 1024 + 7)) /dev/urandom > "$second/zxrouter.img"
head -c $((1200 * 1024 + 3)) /dev/urandom > "$second/firmware.img"
chmod 755 "$second"
chmod 644 "$second"/*.img
fetch_images "$second"
echo "after the swap, companion $server serves the new images of $second"

end_station
kill "$server"
for _ in $(seq 100); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done

echo "=== apt remove, then purge ==="
# Removing leaves nothing behind but the configuration files; a purge then
# removes those, and dpkg forgets the packages.
apt-get remove -y -q -o DPkg::Lock::Timeout=600 "${packages[@]}"
left=0
while IFS= read -r path; do
  grep -qx "$path" "$work/conffiles" && continue
  # Folders shared with other packages (/usr/bin...) stay; files and the
  # packages' own folders must go.
  if [ -e "$path" ] && { [ ! -d "$path" ] || [[ "$path" == */doc/kx-* ]]; }; then
    echo "left behind: $path" >&2
    left=1
  fi
done < "$work/files"
[ "$left" -eq 0 ] || fail "the removal left files behind"
for package in "${packages[@]}"; do
  status="$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)"
  if [ -n "$status" ] && [ "$status" != "un " ]; then
    apt-get purge -y -q -o DPkg::Lock::Timeout=600 "$package"
  fi
done
for package in "${packages[@]}"; do
  status="$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)"
  [ -z "$status" ] || [ "$status" = "un " ] || fail "$package is still known to dpkg: '$status'"
  ! ls /var/lib/dpkg/info/"$package".* >/dev/null 2>&1 || fail "dpkg still holds $package's files"
done
while IFS= read -r path; do
  [ ! -e "$path" ] || fail "the purge left $path behind"
done < "$work/conffiles"
[ ! -e /etc/kx-station ] || fail "the purge left /etc/kx-station behind"
echo "removed and purged: nothing of ${packages[*]} is left"
