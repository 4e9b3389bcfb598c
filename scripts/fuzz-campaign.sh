#!/bin/bash
# Runs every libFuzzer program of build/fuzz for a while with its corpus and
# prints one table: runs, speed, coverage, corpus size and crashes.
#
#   scripts/fuzz-campaign.sh SECONDS_EACH
#
# Each fuzzer works in build/fuzz/campaign/NAME/: its corpus grows there
# (seeded from fuzz/corpus/NAME, which it never writes to), its log is
# log.txt, and a crash, leak, time-out or running out of memory leaves its
# input there as crash-*, leak-*, timeout-* or oom-*. Fix the fault, then
# copy the input into fuzz/corpus/NAME/ so that the replay in the normal
# tests keeps it fixed.
set -u
cd "$(dirname "$0")/.."
budget=${1:-60}
bin=build/fuzz/fuzz
work=build/fuzz/campaign
if ! ls "$bin"/*_fuzzer >/dev/null 2>&1; then
    echo "no fuzzers in $bin: run make fuzz first" >&2
    exit 2
fi
mkdir -p "$work"
rows=()
found=0
for program in "$bin"/*_fuzzer; do
    [ -x "$program" ] || continue
    fuzzer=$(basename "$program")
    name=${fuzzer%_fuzzer}
    dir="$work/$name"
    mkdir -p "$dir/corpus"
    before=$(ls "$dir" | grep -cE '^(crash|leak|timeout|oom)-')
    echo "== $fuzzer: $budget s" >&2
    "$program" "$dir/corpus" "fuzz/corpus/$name" -max_total_time="$budget" -timeout=20 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/" >"$dir/log.txt" 2>&1
    status=$?
    after=$(ls "$dir" | grep -cE '^(crash|leak|timeout|oom)-')
    runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$dir/log.txt" | grep -oE '[0-9]+$' | tail -1)
    speed=$(grep -oE 'stat::average_exec_per_sec: *[0-9]+' "$dir/log.txt" | grep -oE '[0-9]+$' | tail -1)
    cov=$(grep -oE 'cov: [0-9]+' "$dir/log.txt" | tail -1 | grep -oE '[0-9]+')
    ft=$(grep -oE 'ft: [0-9]+' "$dir/log.txt" | tail -1 | grep -oE '[0-9]+')
    corpus=$(ls "$dir/corpus" | wc -l)
    crashes=$((after - before))
    [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ] && crashes="exit $status"
    [ "$crashes" != 0 ] && found=1
    rows+=("$(printf '| %-20s | %10s | %8s | %6s | %6s | %7s | %7s |' "$fuzzer" "${runs:-?}" "${speed:-?}" \
        "${cov:-?}" "${ft:-?}" "$corpus" "$crashes")")
done
echo
echo "Fuzz campaign: $budget s each ($(date -u '+%Y-%m-%d %H:%M UTC'))"
printf '| %-20s | %10s | %8s | %6s | %6s | %7s | %7s |\n' fuzzer runs "runs/s" cov ft corpus crashes
printf '|%s|%s|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..22})" "$(printf -- '-%.0s' {1..12})" \
    "$(printf -- '-%.0s' {1..10})" "$(printf -- '-%.0s' {1..8})" "$(printf -- '-%.0s' {1..8})" \
    "$(printf -- '-%.0s' {1..9})" "$(printf -- '-%.0s' {1..9})"
printf '%s\n' "${rows[@]}"
if [ "$found" -ne 0 ]; then
    echo "crashes: see the crash-*, leak-*, timeout-* and oom-* files and log.txt under $work/" >&2
    exit 1
fi
