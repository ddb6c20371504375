#!/usr/bin/env bash
# Builds Qt for Windows x86-64 (qtbase only: Core, Gui, Widgets, Network) from
# Debian's own qt6-base source, cross-compiled with mingw-w64 against the host
# Qt's tools, and installs it into a cache folder outside the checkout. The
# folder's name carries the Qt version and a digest of this script's options,
# so a change of options builds afresh and an unchanged one is reused.
#
#   bash scripts/build-windows-qt.sh      prints the installed Qt's folder
#
# KX_WINDOWS_QT_CACHE chooses the cache's parent folder (default
# ~/.cache/kx-station). A fresh machine pays the build once (about half an
# hour on two cores).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/debian-source.sh
source "$root/scripts/debian-source.sh"
qt_version="$(dpkg-query -W -f='${Version}' qt6-base-dev | sed 's/[-+].*//')"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

# Only what the station uses, with Qt's bundled third-party libraries.
qt_options=(
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_sql=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF -DFEATURE_testlib=OFF
  -DFEATURE_icu=OFF -DFEATURE_openssl=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF -DFEATURE_system_libb2=OFF -DFEATURE_system_md4c=OFF
  -DFEATURE_system_proxies=OFF -DFEATURE_system_textmarkdownreader=OFF
  -DFEATURE_jpeg=OFF
)
digest="$(printf '%s\n' "$qt_version" "${qt_options[@]}" "$(cat "$toolchain")" | sha256sum | cut -c1-12)"
cache="${KX_WINDOWS_QT_CACHE:-$HOME/.cache/kx-station}"
prefix="$cache/qt-$qt_version-mingw64-$digest"

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work="$cache/qt-$qt_version-mingw64-$digest.build"
rm -rf "$work" "$prefix"
mkdir -p "$work"

# The source package of the host's own Qt, from the same archive as its
# binary packages.
debian_source "qt6-base=$(dpkg-query -W -f='${Version}' qt6-base-dev)" "$work"
source_dir="$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)"

cmake -S "$source_dir" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" "${qt_options[@]}" >&2
cmake --build "$work/build" -j "$(nproc)" >&2
cmake --install "$work/build" >&2
touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
