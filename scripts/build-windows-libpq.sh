#!/usr/bin/env bash
# Builds libpq, PostgreSQL's C client library, for Windows x86-64 from
# Debian's own postgresql-15 source (the version of the host's libpq-dev),
# cross-compiled with mingw-w64, and installs it (libpq.dll, its import
# library and the client headers) into a cache folder outside the checkout.
# The folder's name carries the version and a digest of this script's
# options, so a change of options builds afresh and an unchanged one is
# reused.
#
#   bash scripts/build-windows-libpq.sh      prints the installed libpq's folder
#
# KX_WINDOWS_QT_CACHE chooses the cache's parent folder, as for Qt (default
# ~/.cache/kx-station). The library speaks TLS through OpenSSL, built for
# Windows from Debian's source too (scripts/build-windows-openssl.sh), whose
# two DLLs are copied beside libpq.dll; it is built without zlib, ICU and
# readline, and imports nothing else but Windows' own DLLs.
set -euo pipefail

# shellcheck source=scripts/debian-source.sh
source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"

openssl="$(bash "$(dirname "${BASH_SOURCE[0]}")/build-windows-openssl.sh")"
version="$(dpkg-query -W -f='${Version}' libpq-dev)"
upstream="${version%%-*}"
host=x86_64-w64-mingw32
options=(--host="$host" "CC=$host-gcc-posix" --without-readline --without-zlib --without-icu
         --with-openssl "CPPFLAGS=-I$openssl/include" "LDFLAGS=-L$openssl/lib")
# The OpenSSL folder's name carries its version and options: a new one
# builds libpq afresh.
digest="$(printf '%s\n' "$version" "${options[@]}" | sha256sum | cut -c1-12)"
cache="${KX_WINDOWS_QT_CACHE:-$HOME/.cache/kx-station}"
prefix="$cache/libpq-$upstream-mingw64-$digest"

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work="$prefix.build"
rm -rf "$work" "$prefix"
mkdir -p "$work"

# The source package of the host's own libpq, from the same archive as its
# binary packages.
debian_source "postgresql-15=$version" "$work"
source_dir="$(find "$work" -maxdepth 1 -type d -name 'postgresql-15-*' | head -n1)"

# Out of the source tree; libpq alone (it builds the parts of src/port and
# src/common it needs).
mkdir -p "$work/build"
(cd "$work/build" && "$source_dir/configure" --prefix="$prefix" "${options[@]}" >&2)
make -C "$work/build/src/interfaces/libpq" -j "$(nproc)" >&2
make -C "$work/build/src/interfaces/libpq" install >&2
# libpq-fe.h includes these two; libpq's own install leaves them out.
cp "$source_dir/src/include/postgres_ext.h" "$work/build/src/include/pg_config_ext.h" \
  "$prefix/include/"
cp "$openssl/bin/libssl-3-x64.dll" "$openssl/bin/libcrypto-3-x64.dll" "$prefix/bin/"
touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
