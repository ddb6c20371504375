#!/usr/bin/env bash
# Installs every Debian 12 package the station needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # the operator's language: lupdate and lrelease, and CMake's
  # Qt6LinguistTools package that finds them (also for the Windows build)
  qt6-l10n-tools qt6-tools-dev
  # the line's report: Qt Charts (which needs Qt OpenGL's files, not pulled in
  # by its own package) and Qt SVG
  qt6-charts-dev qt6-svg-dev libqt6opengl6-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcurl4-openssl-dev zlib1g-dev
  # the line database: libpq and OpenSSL's digests to build, the server for
  # the tests' private clusters
  libpq-dev libssl-dev postgresql postgresql-15
  clang clang-format clang-tidy libclang-rt-14-dev
  # the Debian packages
  debhelper dpkg-dev help2man lintian libcap2-bin
  # run and test
  fonts-wqy-zenhei xvfb xauth x11-utils
  curl tftp-hpa atftp socat procps python3
  # the report's page opened as a person would, in headless Chromium
  chromium
  # U-Boot's TFTP client under QEMU (Malta's board needs seabios and
  # ipxe-qemu for its firmware and the pcnet card's ROM); private network
  # namespaces (U-Boot's runs, and the station's companion on UDP port 69 in
  # app_images_swap_test)
  qemu-system-arm qemu-system-mips u-boot-qemu seabios ipxe-qemu iproute2 util-linux
  # the benchmarks' peer server (bench/tftp/), run by them, never as a service
  tftpd-hpa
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
  # No service is started on install (tftpd-hpa would take UDP port 69).
  policy=/usr/sbin/policy-rc.d made=""
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    made=1
  fi
  status=0
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" || status=$?
  if [ -n "$made" ]; then $SUDO rm -f "$policy"; fi
  if [ "$status" -ne 0 ]; then
    echo "install-deps: apt-get install failed (status $status)" >&2
    exit "$status"
  fi
fi

# wine takes its Windows locale and ANSI code page (936) from zh_CN.UTF-8,
# which must exist on the system.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
