#!/usr/bin/env bash
# Takes docs/station.png, the README's picture of the station: the real window
# on a real X server (Xvfb) with the CJK font, after one unit has run through
# it and passed. The picture is grabbed from the X server's screen.
#
#   bash scripts/screenshot.sh [BUILD_FOLDER]     default: build-plain
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-plain}"

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)" --target kx_window_screenshot
mkdir -p "$root/docs"
# The window stands at 453,179 and is 940 x 687: the screen must hold it.
xvfb-run -a -s "-screen 0 1440x900x24" \
  env QT_QPA_PLATFORM=xcb "$build/tests/console/kx_window_screenshot" "$root/docs/station.png"
echo "wrote $root/docs/station.png"
