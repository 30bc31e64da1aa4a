#!/usr/bin/env bash
# The cost of a plain run on a host of many mounts (a container host has
# hundreds), by hand (not a test): in a mount namespace of its own with 400
# more tmpfs mounts, a plain run beside one start of /bin/true, as
# bench/run.sh times it without them. Root only (unshare -m); needs
# hyperfine.
# Usage: bench/mounts.sh [build-dir] [mounts]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
count=${2:-400}
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "needs root, for a mount namespace" >&2; exit 1; }
cmake -S . -B "$build" -DKELDOR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source bench/demo-drive.sh
demo_drive "$work/c"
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
      -n "plain run, $count more mounts" "$bin/keldor" \
      -n "floor: 1 start of /bin/true" /bin/true >/dev/null
  cat "$work/table.md"
'
