#!/usr/bin/env bash
# The Debian package of the release build (make package): unpacked with
# dpkg -x into a temporary root, it plays the demo as run_installed.sh
# checks; with --lintian, lintian must report no error (its warnings are
# listed). Skipped (77) when the package has not been built.
#   deb_test.sh SOURCE_DIR [--lintian]
set -euo pipefail
source_dir=$1
lint=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
release="$source_dir/build/release"
arch=$(dpkg --print-architecture)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$release/CMakeCache.txt" 2>/dev/null || true)
deb="$release/kestrel_${version}_${arch}.deb"
if [ ! -f "$deb" ]; then
  echo "no package $deb: make package builds it"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel_deb_XXXXXX")
trap 'rm -rf "$work"' EXIT

dpkg -x "$deb" "$work/root"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in fonts-ipafont-gothic fonts-ipafont-mincho libc6 libsdl2; do
  [[ $depends == *"$needed"* ]] || { echo "FAIL: Depends lacks $needed: $depends"; exit 1; }
done
echo "Depends: $depends"
"$here/run_installed.sh" "$work/root/usr" "$release/src/app/kestrel" "$release/demo" "$work"

if [ "$lint" = "--lintian" ]; then
  command -v lintian > /dev/null || { echo "FAIL: lintian is not installed (scripts/install-deps.sh)"; exit 1; }
  lintian --tag-display-limit 0 --info "$deb" > "$work/lintian.txt" 2>&1 || true
  cat "$work/lintian.txt"
  errors=$(grep -c '^E: ' "$work/lintian.txt" || true)
  warnings=$(grep -c '^W: ' "$work/lintian.txt" || true)
  echo "lintian: $errors errors, $warnings warnings"
  [ "$errors" -eq 0 ] || exit 1
fi
