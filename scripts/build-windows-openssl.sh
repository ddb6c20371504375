#!/usr/bin/env bash
# Builds OpenSSL for Windows x86-64 from Debian's own openssl source (the
# archive's version of the host's libssl3), cross-compiled with mingw-w64,
# and installs it (libssl-3-x64.dll, libcrypto-3-x64.dll, their import
# libraries and headers) into a cache folder outside the checkout, for the
# Windows libpq's TLS (scripts/build-windows-libpq.sh). The folder's name
# carries the version and a digest of this script's options, so a change of
# options builds afresh and an unchanged one is reused.
#
#   bash scripts/build-windows-openssl.sh      prints the installed OpenSSL's folder
#
# KX_WINDOWS_QT_CACHE chooses the cache's parent folder, as for Qt (default
# ~/.cache/kx-station). The library imports only Windows' own DLLs (no zlib,
# no engines or modules loaded from disk).
set -euo pipefail

# shellcheck source=scripts/debian-source.sh
source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"

host=x86_64-w64-mingw32
options=(mingw64 "--cross-compile-prefix=$host-" "CC=gcc-posix" "CXX=g++-posix" no-tests
         no-zlib no-engine no-module no-legacy shared)
# The configuration file OpenSSL reads at start (libpq has it read), and the
# modules it may name, are looked for in folders compiled in: ones only an
# administrator may write on a Windows PC, never a path of this machine's
# (C:\root\... could be made by any user there and then loaded by the
# operator's station). Configure takes only a path of this machine, so they
# are given to make.
ssl_dir="C:/Program Files/Common Files/SSL"
folders=("OPENSSLDIR=$ssl_dir" "ENGINESDIR=$ssl_dir/engines-3" "MODULESDIR=$ssl_dir/ossl-modules")
cache="${KX_WINDOWS_QT_CACHE:-$HOME/.cache/kx-station}"

# The folder a version of the source installs to.
prefix_of() {
  local digest
  digest="$(printf '%s\n' "$1" "${options[@]}" "${folders[@]}" | sha256sum | cut -c1-12)"
  echo "$cache/openssl-${1%%-*}-mingw64-$digest"
}

# The archive's source versions of the host's libssl3, newest first: a
# mirror may lack the newest one's files, then the next one is taken.
versions=()
while IFS= read -r version; do
  versions+=("$version")
done < <(apt-cache showsrc openssl | sed -n 's/^Version: //p' | sort -u |
           sort -r -V)
[ "${#versions[@]}" -gt 0 ] || { echo "build-windows-openssl: apt knows no openssl source" >&2; exit 1; }

for version in "${versions[@]}"; do
  if [ -f "$(prefix_of "$version")/.complete" ]; then
    prefix_of "$version"
    exit 0
  fi
done

for version in "${versions[@]}"; do
  prefix="$(prefix_of "$version")"
  work="$prefix.build"
  rm -rf "$work" "$prefix"
  mkdir -p "$work"
  if debian_source "openssl=$version" "$work"; then
    break
  fi
  echo "build-windows-openssl: openssl $version cannot be fetched, trying an older one" >&2
  rm -rf "$work"
  prefix=""
done
[ -n "$prefix" ] || { echo "build-windows-openssl: no openssl source could be fetched" >&2; exit 1; }
source_dir="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'openssl-*' | head -n1)"

# Out of the source tree; the libraries and headers only (no programs).
mkdir -p "$work/build"
(cd "$work/build" && perl "$source_dir/Configure" "${options[@]}" --prefix="$prefix" \
  --libdir=lib >&2)
make -C "$work/build" -j "$(nproc)" "${folders[@]}" build_libs >&2
# The DLLs, with the Windows folders inside (make's own folders are the cache's).
if strings "$work/build/libcrypto-3-x64.dll" | grep -q "$cache"; then
  echo "build-windows-openssl: libcrypto names a folder of this machine" >&2
  exit 1
fi
make -C "$work/build" install_dev install_runtime_libs >&2
touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
