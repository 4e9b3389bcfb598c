#!/usr/bin/env bash
# cmake --install into a temporary DESTDIR with the prefix /usr, then the
# installed tree is played as a player would (run_installed.sh).
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel_install_XXXXXX")
trap 'rm -rf "$work"' EXIT

DESTDIR="$work/root" cmake --install "$build" --prefix /usr > "$work/install.log" ||
  { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }
"$here/run_installed.sh" "$work/root/usr" "$build/src/app/kestrel" "$build/demo" "$work"
