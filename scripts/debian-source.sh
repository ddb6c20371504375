# Sourced by the scripts that cross-build a library from Debian's own source.
#
#   debian_source PACKAGE=VERSION FOLDER
#
# Unpacks the source package into FOLDER, from the same archive as the host's
# binary packages; adds a deb-src entry for that archive when apt has none.
debian_source() {
  local package="$1" folder="$2"
  if ! apt-get source --print-uris -qq "$package" >/dev/null 2>&1; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        > /etc/apt/sources.list.d/kx-station-src.sources
    else
      grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
        > /etc/apt/sources.list.d/kx-station-src.list
    fi
    apt-get update -q >&2
  fi
  (cd "$folder" && apt-get source -q --only-source "$package" >&2)
}
