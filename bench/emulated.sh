#!/usr/bin/env bash
# The cost of a run on an ARM build under QEMU's user-mode emulation, by hand
# (not a test), against the emulator's own floor: a static do-nothing ARM
# program (bench/floor.c) started as many times as the run starts program
# images. Under emulation every image started, exec'd ones included, is a
# new emulator; a plain run is 1 start: keldor does the work of the
# keldor-command and appendit beside it in its own process. Absolute times
# under QEMU are not a Pi's; the ratio is what this reports. Beside them,
# bench/least-run.c built the same way: a run's file work alone; then the
# blocks of code each translates.
# Usage: bench/emulated.sh [aarch64-linux-gnu|arm-linux-gnueabihf]
set -euo pipefail
cd "$(dirname "$0")/.."
triplet=${1:-aarch64-linux-gnu}
for tool in hyperfine jq; do
  command -v $tool >/dev/null || { echo "needs $tool (apt-get install $tool)" >&2; exit 1; }
done
scripts/setup-deps.sh arm
case "$triplet" in
  aarch64-linux-gnu) scripts/register-qemu.sh aarch64 >/dev/null ;;
  arm-linux-gnueabihf) scripts/register-qemu.sh arm >/dev/null ;;
esac
build=build-bench-$triplet
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/$triplet.cmake" \
  -DKELDOR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
"$triplet-gcc" -O2 -static -o "$build/floor" bench/floor.c
"$triplet-gcc" -O2 -static -o "$build/least-run" bench/least-run.c

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source bench/demo-drive.sh
demo_drive "$work/c"
demo_drive "$work/least"
bin="$PWD/$build"
cd "$work/c/node"
KELDOR_DRIVE_C="$work/c" COMSPEC="$bin/keldor-command" PATH="$bin:$PATH" KELDOR_SCREEN=none \
  hyperfine -N --warmup 10 --runs 200 --style basic --export-markdown "$work/table.md" \
    --export-json "$work/table.json" \
    -n "plain run ($triplet, emulated)" "$bin/keldor" \
    -n "floor: 1 start of a static do-nothing program" "$bin/floor 1" \
    -n "least-run: a run's file work alone" "$bin/least-run $work/least" >/dev/null
tail -n +1 "$work/table.md"
# Each median as a ratio to least-run's, with the first and third quartiles
# of its times over least-run's median, as bench/run.sh gives them.
echo
echo "| Median against least-run's | Median | Ratio | Quartiles |"
echo "|:---|---:|---:|---:|"
jq -r '
  def q(p): (.times | sort) as $t | $t[(($t | length) - 1) * p | floor];
  def two: . * 100 | round / 100;
  (.results[] | select(.command | startswith("least-run")) | .median) as $m
  | .results[]
  | "| \(.command) | \(.median * 1e3 * 10 | round / 10) ms | \(.median / $m | two) | \(q(0.25) / $m | two)–\(q(0.75) / $m | two) |"
' "$work/table.json"

# What the time follows under emulation: the blocks of code QEMU translates
# (each "IN:" of its in_asm log), one run each, run by the emulator itself.
case "$triplet" in
  aarch64-linux-gnu) qemu=qemu-aarch64-static ;;
  arm-linux-gnueabihf) qemu=qemu-arm-static ;;
esac
blocks() {  # the command follows
  "$qemu" -d in_asm -D "$work/in_asm" "$@" >/dev/null
  grep -c '^IN:' "$work/in_asm"
}
echo
echo "| One run ($triplet) | Blocks translated |"
echo "|:---|---:|"
echo "| plain run | $(KELDOR_DRIVE_C="$work/c" COMSPEC="$bin/keldor-command" \
  PATH="$bin:$PATH" KELDOR_SCREEN=none blocks "$bin/keldor") |"
echo "| least-run | $(blocks "$bin/least-run" "$work/least") |"
echo "| static do-nothing program | $(blocks "$bin/floor" 1) |"
