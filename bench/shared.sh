#!/usr/bin/env bash
# The cost of a run on a drive C: shared over GlusterFS, or MooseFS (a
# volume of default settings on this machine, mounted three times as three
# machines would: scripts/glusterfs-mounts.sh, scripts/moosefs-mounts.sh)
# beside the same run on a local drive, in one hyperfine session; then the
# same with the other two mounts busy, 8 nodes each. In each session too,
# bench/least-run.c on the shared drive: what a run's file work alone costs
# there, and keldor alone there. By hand, as root (not a test); needs
# hyperfine and jq.
# Usage: bench/shared.sh [build-dir] [glusterfs|moosefs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
fs=${2:-glusterfs}
case "$fs" in
  glusterfs) name=GlusterFS ;;
  moosefs) name=MooseFS ;;
  *) echo "usage: bench/shared.sh [build-dir] [glusterfs|moosefs]" >&2; exit 2 ;;
esac
for tool in hyperfine jq; do
  command -v $tool >/dev/null || { echo "needs $tool (apt-get install $tool)" >&2; exit 1; }
done
cmake -S . -B "$build" -DKELDOR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
cc -O2 -static -o "$build/least-run" bench/least-run.c
scripts/setup-deps.sh shared
[ "$fs" = glusterfs ] || scripts/setup-deps.sh "$fs"
bin=$PWD/$build
work=$(mktemp -d /var/tmp/keldor-bench.XXXXXX)
source "scripts/$fs-mounts.sh"
source bench/demo-drive.sh
busy=()
trap 'kill "${busy[@]}" 2>/dev/null || true; "${fs}_unmount"; rm -rf "$work"' EXIT
problem=${fs}_problem
"${fs}_mount" "$work" 3 || { echo "${!problem}" >&2; exit 1; }
declare -n points=${fs}_points
# The volume's root as a sysop's share has it, which no one else may write
# (MooseFS's is made 0777): a drive C: below a directory anyone may write
# is refused.
chmod go-w "${points[0]}"
shared=${points[0]}/c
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
least=${points[0]}/least
demo_drive "$least"
# keldor alone on the shared drive, as bench/run.sh runs it on a local one:
# one program start, its node directory local.
alone=${points[0]}/alone
demo_drive "$alone"
least_name="least-run: a run's file work alone, $name drive"
compare() {  # $1: what the shared row is called
  ( cd "$alone/node" &&
    COMSPEC="$bin/keldor-command" PATH="$bin:$PATH" KELDOR_SCREEN=none KELDOR_DRIVE_C="$alone" \
    hyperfine -N --warmup 10 --runs 200 --style basic --export-markdown "$work/table.md" \
      --export-json "$work/table.json" \
      -n "plain run, local drive" "$(door "$work/node" "$work/local")" \
      -n "$1" "$(door "$work/node" "$shared")" \
      -n "keldor alone, $name drive" "$bin/keldor" \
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
compare "plain run, $name drive"
for point in "${points[@]:1}"; do
  for node in $(seq 8); do
    mkdir -p "$work/busy$node-${point##*/}"
    cp "$work/node/DOOR.SYS" "$work/busy$node-${point##*/}/"
    ( while :; do $(door "$work/busy$node-${point##*/}" "$point/c") >/dev/null 2>&1; done ) &
    busy+=($!)
  done
done
compare "plain run, $name drive, 16 nodes of 2 other machines running"
