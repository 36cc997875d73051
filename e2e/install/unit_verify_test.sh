#!/usr/bin/env bash
# The installed quorven@.service passes `systemd-analyze verify` for an instance.
# Usage: unit_verify_test.sh CMAKE BUILD_DIR
# Exits 77 (a skip) only when systemd-analyze is not installed.
set -euo pipefail
cmake_bin=$1 build=$2
if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: systemd-analyze is not installed (Debian package systemd)"
  exit 77
fi
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake_bin" --install "$build" --prefix "$prefix" >/dev/null
# verify needs an instance: node 1's unit, a copy of the template under that name.
units="$prefix/units"
mkdir -p "$units"
cp "$prefix/lib/systemd/system/quorven@.service" "$units/quorven@.service"
cp "$units/quorven@.service" "$units/quorven@1.service"
out=$(systemd-analyze verify --man=no "$units/quorven@1.service" 2>&1) || {
  echo "$out"
  exit 1
}
# verify ends with 0 on some complaints too (an unknown setting is only a warning).
if [ -n "$out" ]; then
  echo "$out"
  exit 1
fi
