#!/usr/bin/env bash
# The cost of a run on a drive C: shared over GlusterFS (a volume of default
# settings on this machine, mounted three times as three machines would)
# beside the same run on a local drive, in one hyperfine session; then the
# same with the other two mounts busy, 8 nodes each. In each session too,
# bench/least-run.c on the shared drive: what a run's file work alone costs
# there. By hand, as root (not a test); needs hyperfine.
# Usage: bench/shared.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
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
compare() {  # $1: what the shared row is called
  hyperfine -N --warmup 10 --runs 200 --style basic --export-markdown "$work/table.md" \
    -n "plain run, local drive" "$(door "$work/node" "$work/local")" \
    -n "$1" "$(door "$work/node" "$shared")" \
    -n "least-run: a run's file work alone, GlusterFS drive" "$bin/least-run $least" >/dev/null
  tail -n +3 "$work/table.md"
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
