#!/usr/bin/env bash
# Starts the engine of the release build on game data: the demo game once it
# is generated, until then the sampler (a small game on the test pictures). In a
# window when a display is there; otherwise headless, with captured frames.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
engine="$build/src/app/kestrel"
data="${KESTREL_DATA:-}"
if [ -z "$data" ]; then
  if [ -f "$build/demo/system.saf" ]; then
    data="$build/demo"
  else
    data="$build/play-data"
    "$build/tools/fixture-data/kestrel-fixture-data" "$data"
    echo "play: no demo game yet; playing the sampler in $data"
  fi
fi
user="$build/play-user"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$engine" --data "$data" --user-dir "$user" "$@"
fi

captures="$build/play-captures"
rm -rf "$captures"
echo "play: no display here; running headless for 10 seconds of game time"
"$engine" --headless --data "$data" --user-dir "$user" --frames 600 \
  --capture "$captures" --capture-every 60 "$@"
echo "play: frames captured in $captures"
