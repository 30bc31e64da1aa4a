#!/usr/bin/env bash
# Time and peak memory of one run on hostile drop files: 100 MB with no line
# end, and five million short lines. Run by hand; it prints a table.
# Usage: bench/hostile.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -x "$build/keldor" ] || { echo "build first: cmake --build $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sf/work" "$work/trash" "$work/tools"
export KELDOR_DRIVE_C="$work" COMSPEC="$PWD/$build/keldor-command" PATH="$PWD/$build:$PATH"
export KELDOR_SCREEN=none

measure() {
  local name=$1
  local out
  out=$( { /usr/bin/time -f '%e %M' "$build/keldor" >/dev/null; } 2>&1 | tail -1)
  printf '%-34s %8s s %8s KiB  %s\n' "$name" ${out% *} ${out#* } "$(du -h "$work/sf/DOOR.SYS" | cut -f1)"
}

printf 'COM1:\r\n38400\r\n' > "$work/sf/DOOR.SYS"
head -c $((100 * 1024 * 1024)) /dev/zero | tr '\0' 'A' >> "$work/sf/DOOR.SYS"
measure "100 MB, no line end"
(set +o pipefail; yes $'1\r' | head -n 5000000 > "$work/sf/DOOR.SYS")
measure "five million short lines"
bash scripts/sample-door-sys.sh > "$work/sf/DOOR.SYS"
measure "a real 52-line DOOR.SYS"
