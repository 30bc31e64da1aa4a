#!/usr/bin/env bash
# The cost of a plain run on a host of many mounts (a container host has
# hundreds), by hand (not a test): in a mount namespace of its own with 400
# more tmpfs mounts, a plain run beside one start of /bin/true and
# bench/least-run.c, as bench/run.sh times them without the mounts. Root
# only (unshare -m); needs hyperfine.
# Usage: bench/mounts.sh [build-dir] [mounts]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
count=${2:-400}
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "needs root, for a mount namespace" >&2; exit 1; }
cmake -S . -B "$build" -DKELDOR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
cc -O2 -static -o "$build/least-run" bench/least-run.c
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source bench/demo-drive.sh
demo_drive "$work/c"
demo_drive "$work/least"
mkdir -p "$work/mounts"
bin=$PWD/$build
export work bin count
unshare --mount --propagation private bash -c '
  set -euo pipefail
  for i in $(seq "$count"); do
    mkdir -p "$work/mounts/$i"
    mount -t tmpfs -o size=1m "many$i" "$work/mounts/$i"
  done
  echo "mounts in this namespace: $(wc -l < /proc/self/mountinfo)"
  cd "$work/c/node"
  COMSPEC=$bin/keldor-command PATH=$bin:$PATH KELDOR_SCREEN=none KELDOR_DRIVE_C=$work/c \
    hyperfine -N --warmup 20 --runs 300 --style basic --export-markdown "$work/table.md" \
      --export-json "$work/table.json" \
      -n "plain run, $count more mounts" "$bin/keldor" \
      -n "floor: 1 start of /bin/true" /bin/true \
      -n "least-run: a run'"'"'s file work alone" "$bin/least-run $work/least" >/dev/null
  cat "$work/table.md"
'
# Each median as a ratio to least-run's, as bench/run.sh gives it.
command -v jq >/dev/null && jq -r '
  (.results[] | select(.command | startswith("least-run")) | .median) as $m
  | .results[] | "\(.command): \(.median / $m * 100 | round / 100) times least-run"
' "$work/table.json"
