#!/usr/bin/env bash
# Installs every Debian 12 package the station needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcurl4-openssl-dev zlib1g-dev
  clang clang-format clang-tidy libclang-rt-14-dev
  # the Debian packages
  debhelper dpkg-dev help2man lintian libcap2-bin
  # run and test
  fonts-wqy-zenhei xvfb xauth x11-utils
  curl tftp-hpa atftp socat procps python3
  # U-Boot's TFTP client under QEMU, in a private network namespace
  qemu-system-arm qemu-system-mips u-boot-qemu iproute2 util-linux
  # the Windows build: mingw-w64 (POSIX threads), zlib for it, wine to test
  # it (xdotool operates the station's window on Xvfb, xwd keeps the screen
  # of a failed run), NSIS for its installer
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 nsis xdotool x11-apps
  # the Chinese locale, in which wine runs the station for a Chinese operator
  locales
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# wine takes its Windows locale and ANSI code page (936) from zh_CN.UTF-8,
# which must exist on the system.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
