#!/usr/bin/env bash
# Builds the station for Windows x86-64 on this Debian machine, and its
# installer:
#
#   bash scripts/build-windows.sh [BUILD_DIR]      (default: build-windows)
#
# 1. Qt for Windows from Debian's qt6-base source (scripts/build-windows-qt.sh:
#    built once, then taken from its cache).
# 2. libpq for Windows from Debian's postgresql-15 source, with OpenSSL from
#    Debian's openssl source for its TLS (scripts/build-windows-libpq.sh and
#    scripts/build-windows-openssl.sh: built once, then taken from their
#    cache), for the line database.
# 3. kx-station.exe, kx-tftpd.exe and the Windows tests, cross-built with
#    mingw-w64 (POSIX threads); GoogleTest is built from Debian's source.
#    KX_UNIT_SIM, when set, names a Linux kx-unit-sim for the whole-unit test.
# 4. BUILD_DIR/stage: the programs (stripped), the Qt, libpq, OpenSSL and
#    mingw runtime DLLs and Qt's platform and style plugins, as installed.
# 5. BUILD_DIR/kx-station-VERSION-setup.exe, the installer (NSIS).
# Prints the installer's path.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-windows}")"
target=x86_64-w64-mingw32

qt="$(bash "$root/scripts/build-windows-qt.sh")"
libpq="$(bash "$root/scripts/build-windows-libpq.sh")"
echo "=== Windows build (Qt: $qt; libpq: $libpq) ===" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DKX_BUILD_BENCH=OFF \
  -DKX_WINDOWS_LIBPQ="$libpq" \
  ${KX_UNIT_SIM:+"-DKX_UNIT_SIM=$KX_UNIT_SIM"} >&2
cmake --build "$build" -j "$(nproc)" >&2

echo "=== stage ===" >&2
stage="$build/stage"
rm -rf "$stage"
mkdir -p "$stage/platforms" "$stage/styles"
for program in kx-station kx-tftpd; do
  "$target-strip" -o "$stage/$program.exe" "$build/bin/$program.exe"
done
for library in Qt6Core Qt6Gui Qt6Widgets Qt6Network; do
  cp "$qt/bin/$library.dll" "$stage/"
done
cp "$libpq/bin/libpq.dll" "$libpq/bin/libssl-3-x64.dll" "$libpq/bin/libcrypto-3-x64.dll" "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$qt/plugins/platforms/qoffscreen.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
for library in libstdc++-6.dll libgcc_s_seh-1.dll; do
  cp "$("$target-g++-posix" -print-file-name="$library")" "$stage/"
done
cp "/usr/$target/lib/libwinpthread-1.dll" "/usr/$target/lib/zlib1.dll" "$stage/"
# Debug information stays out of the installer.
find "$stage" -name '*.dll' -exec "$target-strip" --strip-unneeded {} +

# Every DLL a staged file imports is staged too, or is part of Windows.
system_dlls='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|winspool\.drv|uuid|ws2_32|mpr|userenv|netapi32|version|winmm|imm32|dwmapi|uxtheme|shlwapi|d3d11|dxgi|dwrite|d2d1|setupapi|authz|api-ms-win-.*|msvcrt|crypt32|secur32|bcrypt|iphlpapi|dnsapi|wtsapi32|ntdll|comctl32|oleacc|shcore|cfgmgr32|winhttp|d3d9|d3d12|dcomp|opengl32)\.dll$'
missing=0
while IFS= read -r file; do
  while IFS= read -r dll; do
    lower="${dll,,}"
    if ! ls "$stage" | grep -qix "$dll" && ! [[ "$lower" =~ $system_dlls ]]; then
      echo "build-windows: $(basename "$file") needs $dll, which is not staged" >&2
      missing=1
    fi
  done < <("$target-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$stage" -name '*.exe' -o -name '*.dll')
[ "$missing" -eq 0 ]

echo "=== installer ===" >&2
version="$(sed -n 's/^project(kx_station VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
list="$build/installer-files.nsh"
: > "$list"
(cd "$stage" && find . -type f | sort) | while IFS= read -r path; do
  path="${path#./}"
  dir="$(dirname "$path")"
  [ "$dir" = . ] && dir=""
  printf '${kx_entry} "%s" "%s"\n' "${dir//\//\\}" "$(basename "$path")" >> "$list"
done
setup="$build/kx-station-$version-setup.exe"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DFILES="$list" -DOUTFILE="$setup" \
  "$root/packaging/windows/kx-station-installer.nsi" >&2
echo "$setup"
