#!/usr/bin/env bash
# The desktop entry and the AppStream metadata pass the validators Debian's
# packagers use. Skipped (77) when a validator is not installed.
#   validate_desktop.sh desktop FILE.desktop | metainfo FILE.metainfo.xml
set -euo pipefail
kind=$1
file=$2
case $kind in
  desktop)
    command -v desktop-file-validate > /dev/null || { echo "desktop-file-validate is not installed"; exit 77; }
    out=$(desktop-file-validate "$file" 2>&1) || { echo "$out"; exit 1; }
    # It exits with 0 on hints and warnings too: any message fails the test.
    [ -z "$out" ] || { echo "$out"; exit 1; }
    ;;
  metainfo)
    command -v appstreamcli > /dev/null || { echo "appstreamcli is not installed"; exit 77; }
    appstreamcli validate --no-net --pedantic "$file"
    ;;
  *)
    echo "unknown kind $kind"
    exit 2
    ;;
esac
echo "$(basename "$file"): valid"
