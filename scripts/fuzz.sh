#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a bounded time, starting
# from the seed corpus in fuzz/corpus. A finding fails the run and leaves
# its input as build-fuzz/findings/<target>/crash-*.
# Usage: scripts/fuzz.sh [seconds-per-target] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${KELDOR_FUZZ_SECONDS:-30}}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(settings drop_file text_reads numbers dos_path console command_line drop_conversion transfer_log)

scripts/setup-deps.sh fuzz
CXX=clang++ cmake -S . -B build-fuzz -DKELDOR_FUZZ=ON -DKELDOR_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)" >/dev/null

status=0
for target in "${targets[@]}"; do
  work="build-fuzz/corpus/$target"
  findings="build-fuzz/findings/$target"
  mkdir -p "$work" "$findings"
  cp -n "fuzz/corpus/$target/"* "$work/" 2>/dev/null || true
  log="build-fuzz/findings/$target.log"
  if UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
     "build-fuzz/fuzz_$target" "$work" -max_total_time="$seconds" -max_len=65536 \
       -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$findings/" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz_$target: ${seconds}s, $runs executions, no finding"
  else
    echo "fuzz_$target: FINDING (see $log and $findings)"
    tail -40 "$log"
    status=1
  fi
done
exit $status
