#!/usr/bin/env bash
# `cmake --install` into a temporary prefix: the programs, the demo installation, the man
# pages and the service unit land where a sysop looks for them, and the installed
# programs run.
# Usage: install_layout_test.sh CMAKE BUILD_DIR VERSION
set -euo pipefail
cmake_bin=$1 build=$2 version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake_bin" --install "$build" --prefix "$prefix" >/dev/null

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

for f in bin/quorven bin/quorven-setup; do
  [ -x "$prefix/$f" ] || fail "$f is not an installed program"
done
for f in share/quorven/demo/QUORVEN.CFG share/quorven/demo/ANSI/MENU.ANS \
  share/quorven/demo/BAT/BBS1.BAT share/quorven/demo/DATA share/quorven/demo/LOGS \
  share/quorven/node.env.example share/man/man1/quorven.1 share/man/man1/quorven-setup.1 \
  share/doc/quorven/configuration.md lib/systemd/system/quorven@.service \
  lib/sysusers.d/quorven.conf lib/quorven/quorven_ssh.so; do
  [ -e "$prefix/$f" ] || fail "$f is missing"
done

# The installed programs say their version and end with 0.
for p in quorven quorven-setup; do
  out=$("$prefix/bin/$p" --version </dev/null) || fail "$p --version exits $?"
  [ "$out" = "$p $version" ] || fail "$p --version printed '$out', not '$p $version'"
done

# The unit starts the installed program, not the one in the build tree.
unit="$prefix/lib/systemd/system/quorven@.service"
grep -q "^ExecStart=.* $prefix/bin/quorven %i\$" "$unit" || fail "the unit does not start $prefix/bin/quorven"
grep -q '@[A-Z_]*@' "$unit" && fail "the unit holds an unreplaced @NAME@"

# The man pages are well-formed roff (man's own checker, when it is installed).
if command -v man >/dev/null; then
  for page in "$prefix"/share/man/man1/*.1; do
    warnings=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man cannot format $page"
    [ -z "$warnings" ] || fail "$page: $warnings"
  done
fi
exit $failed
