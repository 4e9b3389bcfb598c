#!/usr/bin/env bash
# Plays an installed kestrel as a player would: through a link on PATH, from
# a folder with no game, so that it must find the demo installed with it.
#   run_installed.sh USR REFERENCE_KESTREL REFERENCE_DEMO WORK
# USR is the installed tree's usr folder (a DESTDIR or an unpacked package);
# the title frame it shows must be the one the build tree's program shows
# for the build tree's demo. Then saf --help runs from PATH and every manual
# page is formatted by man (when man is there).
set -euo pipefail
usr=$1
reference=$2
reference_demo=$3
work=$4

fail() { echo "FAIL: $*"; exit 1; }

for program in kestrel saf kestrel-check kestrel-mkdemo; do
  [ -x "$usr/bin/$program" ] || fail "$usr/bin/$program is not installed"
done
for file in share/kestrel/demo/system.saf share/kestrel/demo/script.saf share/kestrel/demo/sound.saf; do
  [ -f "$usr/$file" ] || fail "$usr/$file is not installed"
done

# The desktop's files, and icons of the sizes their folders promise.
for file in "applications/org.quillmoor.kestrel.desktop" "metainfo/org.quillmoor.kestrel.metainfo.xml" \
  "icons/hicolor/scalable/apps/org.quillmoor.kestrel.svg"; do
  [ -f "$usr/share/$file" ] || fail "$usr/share/$file is not installed"
done
for size in 48 128 256; do
  icon="$usr/share/icons/hicolor/${size}x${size}/apps/org.quillmoor.kestrel.png"
  [ -f "$icon" ] || fail "$icon is not installed"
  # The PNG header: the signature, then IHDR's width and height (big-endian).
  read -r width height < <(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3*256+$4, $7*256+$8}')
  [ "$width x $height" = "$size x $size" ] || fail "$icon is $width x $height"
done

# Links on PATH, as a package's /usr/bin or a user's ~/bin would hold them.
mkdir -p "$work/path" "$work/elsewhere" "$work/runtime"
chmod 700 "$work/runtime"
for program in kestrel saf; do
  ln -sf "$usr/bin/$program" "$work/path/$program"
done
export XDG_RUNTIME_DIR="$work/runtime"

# Three clicks cut the demo's logo short; by frame 120 its title is shown.
printf '5 mouse click left\n10 mouse click left\n15 mouse click left\n' > "$work/title.input"
play() { # play PROGRAM CAPTURES [ARGS...]
  local program=$1 captures=$2
  shift 2
  local status=0
  "$program" --headless --frames 120 --input "$work/title.input" --capture "$captures" --capture-every 120 \
    --user-dir "$captures.user" "$@" > "$captures.log" 2>&1 || status=$?
  [ $status -eq 0 ] || { cat "$captures.log"; fail "$program ended with $status"; }
}
(cd "$work/elsewhere" && PATH="$work/path:$PATH" play kestrel "$work/installed")
grep -q "the game data is in $usr/share/kestrel/demo" "$work/installed.log" ||
  { cat "$work/installed.log"; fail "the installed kestrel did not play the installed demo"; }
play "$reference" "$work/reference" --data "$reference_demo"
[ -f "$work/reference/frame-000120.png" ] || fail "the build tree's run captured no title"
cmp "$work/installed/frame-000120.png" "$work/reference/frame-000120.png" ||
  fail "the installed kestrel shows another frame 120 than the build tree's"
echo "installed kestrel: the demo's title at frame 120, as in the build tree"

version=$(PATH="$work/path:$PATH" kestrel --version)
[[ $version == "kestrel "[0-9]* ]] || fail "kestrel --version printed \"$version\""
help=$(cd "$work/elsewhere" && PATH="$work/path:$PATH" saf --help)
[[ $help == "saf - read and write SAF game data archives"* ]] || fail "saf --help printed \"${help:0:80}\""
echo "$version; saf --help from PATH"

pages=(man6/kestrel.6.gz man1/saf.1.gz man1/kestrel-check.1.gz man6/kestrel-mkdemo.6.gz)
for page in "${pages[@]}"; do
  [ -f "$usr/share/man/$page" ] || fail "$usr/share/man/$page is not installed"
done
if ! command -v man > /dev/null; then
  echo "man is not installed: the pages were not formatted"
  exit 0
fi
for page in "${pages[@]}"; do
  name=$(basename "$page" .gz)
  name=${name%.*}
  text=$(MANWIDTH=80 man -l -P cat "$usr/share/man/$page" 2> "$work/man.err") || { cat "$work/man.err"; fail "man -l $page failed"; }
  [ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man -l $page warned"; }
  grep -q "^NAME" <<<"$text" && grep -q "^ *$name - " <<<"$text" || fail "man -l $page shows no NAME section for $name"
done
echo "man -l formats all ${#pages[@]} pages"
