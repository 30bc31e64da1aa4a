#!/usr/bin/env bash
# How often a caller's hang-up soon after the door starts still leaves the
# call's record, by hand (not a test): bench/hangup.c starts keldor-door
# STARTS (48) times for each delay and sends it a SIGHUP that many
# microseconds after its exec has begun; the records in the log are
# counted. Given an earlier commit, its programs are measured the same way,
# each delay run for both one after the other. With TRIPLET
# (aarch64-linux-gnu or arm-linux-gnueabihf) the programs are that ARM
# build's, run under QEMU's user-mode emulation. Beside them the floor,
# bench/hangup-floor.c: what a hang-up kills before any program could
# ignore it.
# Usage: [TRIPLET=...] [STARTS=n] [DELAYS="..."] bench/hangup.sh [build-dir] [earlier-commit]
set -euo pipefail
cd "$(dirname "$0")/.."
triplet=${TRIPLET:-}
build=${1:-build-bench${triplet:+-$triplet}}
earlier=${2:-}
configure=(-DCMAKE_BUILD_TYPE=Release -DKELDOR_TESTS=OFF)
if [ -n "$triplet" ]; then
  scripts/setup-deps.sh arm
  scripts/register-qemu.sh aarch64 arm >/dev/null
  configure+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$triplet.cmake")
fi
programs_only=(--target keldor keldor-door keldor-command appendit)
cmake -S . -B "$build" "${configure[@]}" >/dev/null
cmake --build "$build" -j 8 "${programs_only[@]}" >/dev/null
cc -O2 -o "$build/hangup" bench/hangup.c
"${triplet:+$triplet-}gcc" -O2 -static -nostdlib -o "$build/hangup-floor" bench/hangup-floor.c
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -z "$earlier" ] || git worktree remove --force "$work/earlier-src" 2>/dev/null || true' EXIT
programs=("$PWD/$build")
names=("this tree")
if [ -n "$earlier" ]; then
  git worktree add --detach -q "$work/earlier-src" "$earlier"
  cmake -S "$work/earlier-src" -B "$work/earlier" "${configure[@]}" >/dev/null
  cmake --build "$work/earlier" -j 8 "${programs_only[@]}" >/dev/null
  programs+=("$work/earlier")
  names+=("$earlier")
fi
starts=${STARTS:-48}
echo "| delay [µs] | programs | records of $starts calls | killed before ignoring |"
echo "|---:|:---|---:|---:|"
for delay in ${DELAYS:-0 50 100 200 300 1000}; do
  killed=()
  floor_killed=0
  for i in "${!programs[@]}"; do
    mkdir -p "$work/drive-$delay-$i/node"
    bash scripts/sample-door-sys.sh > "$work/drive-$delay-$i/node/DOOR.SYS"
    # The first run readies the drive; it is not counted.
    "${programs[$i]}/keldor-door" --drop-dir "$work/drive-$delay-$i/node" \
      --drive-c "$work/drive-$delay-$i/c" --log "$work/notes.log" \
      </dev/null >/dev/null 2>&1
    killed[$i]=0
  done
  # Start by start, each build in turn, so both meet the same moments of a
  # busy machine.
  for _ in $(seq "$starts"); do
    for i in "${!programs[@]}"; do
      drive=$work/drive-$delay-$i
      k=$("$build/hangup" 1 "$delay" "${programs[$i]}/keldor-door" \
        --drop-dir "$drive/node" --drive-c "$drive/c" --log "$work/notes.log" \
        </dev/null 2>/dev/null | tail -1)
      killed[$i]=$((killed[$i] + k))
    done
    k=$("$build/hangup" 1 "$delay" "$build/hangup-floor" </dev/null 2>/dev/null)
    floor_killed=$((floor_killed + k))
  done
  for i in "${!programs[@]}"; do
    records=$(grep -c 'Ratio = ' "$work/drive-$delay-$i/c/tools/tarvine.log" || true)
    echo "| $delay | ${names[$i]} | $((records - 1)) | ${killed[$i]} |"
  done
  echo "| $delay | floor: ignores at its first instruction | ($((starts - floor_killed)) lived) | $floor_killed |"
done
