#!/usr/bin/env bash
# The cost of a run on a drive C: shared over GlusterFS (a volume of default
# settings on this machine, mounted three times as three machines would)
# beside the same run on a local drive, in one hyperfine session; then the
# same with the other two mounts busy, 8 nodes each. In each session too,
# bench/least-run.c on the shared drive: what a run's file work alone costs
# there, and keldor alone there. By hand, as root (not a test); needs
# hyperfine and jq.
# Usage: bench/shared.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
for tool in hyperfine jq; do
  command -v $tool >/dev/null || { echo "needs $tool (apt-get install $tool)" >&2; exit 1; }
done
cmake -S . -B "$build" -DKELDOR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
cc -O2 -static -o "$build/least-run" bench/least-run.c
scripts/setup-deps.sh shared
bin=$PWD/$build
work=$(mktemp -d /var/tmp/keldor-bench.XXXXXX)
source scripts/glusterfs-mounts.sh
source bench/demo-drive.sh
busy=()
trap 'kill "${busy[@]}" 2>/dev/null || true; glusterfs_unmount; rm -rf "$work"' EXIT
glusterfs_mount "$work" 3 || { echo "$glusterfs_problem" >&2; exit 1; }
shared=${glusterfs_points[0]}/c
door() {  # $1: node directory; $2: drive C:
  echo "$bin/keldor-door --drop-dir $1 --drive-c $2 --log $1/notes.log"
}
mkdir -p "$work/node"
bash scripts/sample-door-sys.sh > "$work/node/DOOR.SYS"
# The first run of each makes its drive and its settings.
$(door "$work/node" "$work/local") && $(door "$work/node" "$shared")
# The least a run's own work can cost on the shared drive
# (bench/least-run.c: only what every run must do to its files), beside a
# whole run through the door on the local one.
least=${glusterfs_points[0]}/least
demo_drive "$least"
# keldor alone on the shared drive, as bench/run.sh runs it on a local one:
# one program start, its node directory local.
alone=${glusterfs_points[0]}/alone
demo_drive "$alone"
least_name="least-run: a run's file work alone, GlusterFS drive"
compare() {  # $1: what the shared row is called
  ( cd "$alone/node" &&
    COMSPEC="$bin/keldor-command" PATH="$bin:$PATH" KELDOR_SCREEN=none KELDOR_DRIVE_C="$alone" \
    hyperfine -N --warmup 10 --runs 200 --style basic --export-markdown "$work/table.md" \
      --export-json "$work/table.json" \
      -n "plain run, local drive" "$(door "$work/node" "$work/local")" \
      -n "$1" "$(door "$work/node" "$shared")" \
      -n "keldor alone, GlusterFS drive" "$bin/keldor" \
      -n "$least_name" "$bin/least-run $least" >/dev/null )
  tail -n +3 "$work/table.md"
  # Each median against least-run's on the same volume.
  jq -r --arg least "$least_name" '
    (.results[] | select(.command == $least) | .median) as $m
    | .results[] | select(.command != $least)
    | "  \(.command): \(.median / $m * 100 | round / 100) times least-run"' "$work/table.json"
}
echo "| Command | Mean [ms] | Min [ms] | Max [ms] | Relative |"
echo "|:---|---:|---:|---:|---:|"
compare "plain run, GlusterFS drive"
for point in "${glusterfs_points[@]:1}"; do
  for node in $(seq 8); do
    mkdir -p "$work/busy$node-${point##*/}"
    cp "$work/node/DOOR.SYS" "$work/busy$node-${point##*/}/"
    ( while :; do $(door "$work/busy$node-${point##*/}" "$point/c") >/dev/null 2>&1; done ) &
    busy+=($!)
  done
done
compare "plain run, GlusterFS drive, 16 nodes of 2 other machines running"
