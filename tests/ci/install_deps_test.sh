#!/usr/bin/env bash
# scripts/install-deps.sh on a machine that lacks packages, with stand-ins
# for dpkg-query, apt-get, locale and localedef first on the PATH, in a
# private mount namespace whose /usr/sbin is an empty tmpfs (the script puts
# a policy-rc.d there while it installs). The locale is made in the same run
# as the packages; a failed install stops the script with apt-get's status
# and makes no locale.
#
#   install_deps_test.sh INSTALL_DEPS
set -euo pipefail

script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# Nothing installed, no Chinese locale; apt-get installs with the status in
# $work/apt-status; what apt-get and localedef were asked is logged.
cat >"$work/bin/dpkg-query" <<'SH'
#!/bin/sh
exit 1
SH
cat >"$work/bin/apt-get" <<SH
#!/bin/sh
echo "apt-get \$1" >>"$work/log"
[ "\$1" = install ] && exit "\$(cat "$work/apt-status")"
exit 0
SH
cat >"$work/bin/locale" <<'SH'
#!/bin/sh
printf 'C\nC.utf8\nPOSIX\n'
SH
cat >"$work/bin/localedef" <<SH
#!/bin/sh
echo "localedef \$*" >>"$work/log"
SH
chmod +x "$work/bin/"*

unshare_args=(--mount)
if [ "$(id -u)" -ne 0 ]; then unshare_args+=(--map-root-user); fi

failures=0
# status of apt-get install | status wanted | log wanted | output wanted
cases=(
  "0|0|apt-get update,apt-get install,localedef -i zh_CN -f UTF-8 zh_CN.UTF-8|"
  "100|100|apt-get update,apt-get install|apt-get install failed (status 100)"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r apt wanted log output <<<"$entry"
  echo "$apt" >"$work/apt-status"
  rm -f "$work/log"
  status=0
  unshare "${unshare_args[@]}" sh -c 'mount -t tmpfs tmpfs /usr/sbin && exec "$@"' sh \
    env PATH="$work/bin:$PATH" bash "$script" >"$work/out" 2>&1 || status=$?
  said="$(paste -sd, "$work/log" 2>/dev/null || true)"
  if [ "$status" -ne "$wanted" ] || [ "$said" != "$log" ] ||
     { [ -n "$output" ] && ! grep -qF -- "$output" "$work/out"; }; then
    echo "FAIL apt-get status $apt: status $status (wanted $wanted); ran: $said (wanted: $log)"
    cat "$work/out"
    failures=$((failures + 1))
  else
    echo "ok   apt-get status $apt: status $status; ran: $said"
  fi
done
[ "$failures" -eq 0 ]
