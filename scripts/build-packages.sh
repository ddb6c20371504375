#!/usr/bin/env bash
# Builds the Debian packages kx-station and kx-unit-sim from this tree with
# debhelper (debian/) and checks them with lintian, which must report no
# error and no warning. The packages, with their .changes and .buildinfo,
# end up in the output folder.
#
#   bash scripts/build-packages.sh [OUTPUT_FOLDER]      default: build-deb/
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(mkdir -p "${1:-$root/build-deb}" && cd "${1:-$root/build-deb}" && pwd)"

# dpkg-buildpackage builds in the source folder and writes next to it, so it
# works on a copy of the tree: the files git knows of, committed or not.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source_dir="$work/kx-station"
mkdir "$source_dir"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$root/$file" ] && printf '%s\0' "$file"; done |
    tar -C "$root" --null -T - -cf - | tar -C "$source_dir" -xf -
else
  tar -C "$root" --exclude='./build*' --exclude=./demo --exclude=./out -cf - . |
    tar -C "$source_dir" -xf -
fi

echo "=== dpkg-buildpackage ==="
(cd "$source_dir" && dpkg-buildpackage --build=binary --no-sign -j"$(nproc)")

rm -f "$out"/*.deb "$out"/*.ddeb "$out"/*.changes "$out"/*.buildinfo
cp "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
cp "$work"/*.ddeb "$out"/ 2>/dev/null || true
ls -l "$out"

echo "=== lintian ==="
changes=("$out"/*.changes)
lintian --fail-on error,warning --display-info --info "${changes[@]}"
echo "lintian: no errors, no warnings"
