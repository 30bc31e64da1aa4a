#!/usr/bin/env bash
# keldor-report on a 90 MB log (800,000 records from 10,000 callers, made
# by the log generator) beside the shell one-liner a sysop would otherwise
# use: awk merely counting calls per caller (Debian's default awk, mawk).
# By hand, not a test; needs hyperfine. Given an earlier commit, its
# keldor-report is timed too, in the same hyperfine session. Then peak
# memory on that log and on a 1 MB log from the same callers, of both, and
# of each form on a log of 2,000,000 distinct callers (230 MB).
# Usage: bench/report.sh [build-dir] [earlier-commit]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
earlier=${2:-}
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
cmake -S . -B "$build" -DKELDOR_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target keldor-report keldor_log_generator >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -z "$earlier" ] || git worktree remove --force "$work/earlier-src" 2>/dev/null || true' EXIT
earlier_run=()
if [ -n "$earlier" ]; then
  git worktree add --detach -q "$work/earlier-src" "$earlier"
  cmake -S "$work/earlier-src" -B "$work/earlier" -DKELDOR_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$work/earlier" -j "$(nproc)" --target keldor-report >/dev/null
  earlier_run=(-n "keldor-report --csv, $earlier"
    "$work/earlier/keldor-report $work/big.log --csv --year 2026")
fi
"$build/keldor_log_generator" 800000 10000 > "$work/big.log"
"$build/keldor_log_generator" 8000 10000 > "$work/small.log"
echo "log: $(wc -c < "$work/big.log") bytes"
hyperfine -N --warmup 2 --runs 20 --style basic --export-markdown "$work/table.md" \
  -n "keldor-report --csv" "$build/keldor-report $work/big.log --csv --year 2026" \
  "${earlier_run[@]}" \
  -n "awk counting calls per caller" \
  "awk -F ',  From: ' '/,  From: /{c[\$1]++} END{for (n in c) print n, c[n]}' $work/big.log" \
  >/dev/null
cat "$work/table.md"
echo
for log in small big; do
  printf 'peak memory, %s log (%s bytes): ' "$log" "$(wc -c < "$work/$log.log")"
  /usr/bin/time -f '%M KiB' "$build/keldor-report" "$work/$log.log" --csv --year 2026 2>&1 >/dev/null
  if [ -n "$earlier" ]; then
    printf 'peak memory, %s log, %s: ' "$log" "$earlier"
    /usr/bin/time -f '%M KiB' "$work/earlier/keldor-report" "$work/$log.log" --csv --year 2026 2>&1 >/dev/null
  fi
done
"$build/keldor_log_generator" 2000000 2000000 > "$work/many.log"
for form in "" --csv --json "--html $work/page.html"; do
  for program in "$build/keldor-report" ${earlier:+"$work/earlier/keldor-report"}; do
    form_name=${form%% *}
    printf 'peak memory, 2,000,000 callers, %s, %s: ' "${form_name:-text}" "$program"
    # shellcheck disable=SC2086
    /usr/bin/time -f '%M KiB' "$program" "$work/many.log" $form --year 2026 2>&1 >/dev/null
  done
done
