#!/usr/bin/env bash
# Processor time the engine takes while a page waits for the player in its
# window, under a virtual X server: the share of one core over ten seconds,
# after three seconds of start-up. The goal is below 2 %.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
engine="$build/src/app/kestrel"
work="$(mktemp -d)"
trap 'kill "${engine_pid:-0}" "${xvfb_pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT

if ! command -v Xvfb > /dev/null; then
  echo "idle_window: Xvfb is not installed (scripts/install-deps.sh installs it)"
  exit 0
fi
"$build/tools/fixture-data/kestrel-fixture-data" "$work/game"
echo "30s quit" > "$work/input"

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"

DISPLAY="$display" "$engine" --data "$work/game" --user-dir "$work/user" --input "$work/input" \
  > "$work/out" 2> "$work/err" &
engine_pid=$!

ticks() { awk '{ print $14 + $15 }' "/proc/$engine_pid/stat"; }
sleep 3
before=$(ticks)
sleep 10
after=$(ticks)
hz=$(getconf CLK_TCK)
awk -v a="$before" -v b="$after" -v hz="$hz" \
  'BEGIN { printf "idle page wait in a window: %.2f %% of one core (%d ticks of 1/%d s in 10 s)\n", (b - a) * 100 / (hz * 10), b - a, hz }'
