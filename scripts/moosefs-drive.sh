#!/usr/bin/env bash
# A MooseFS drive shared by several machines, for real: a master and a
# chunkserver with Debian's default settings, in a network namespace of
# their own (the chunkserver will not serve from 127/8), and three mfsmount
# clients with default options on this machine, each with its own caches,
# standing in for three machines (scripts/moosefs-mounts.sh). appendit
# alone, 8 writers a client, must leave every append whole and once, round
# after round: the client answers where a file ends from a cache up to a
# second old, so each append must go where the master says the end is. Needs root and /dev/fuse; prints one
# "ok:" line a check, or "FAIL:" and exits 1.
# Usage: scripts/moosefs-drive.sh BUILD_DIR [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "$1")
rounds=${2:-5}
if [ "$(id -u)" -ne 0 ] || [ ! -c /dev/fuse ]; then
  echo "skipped: a MooseFS drive needs root and /dev/fuse"
  exit 0
fi
scripts/setup-deps.sh moosefs

work=$(mktemp -d /var/tmp/keldor-moosefs.XXXXXX)
source scripts/moosefs-mounts.sh
failed=0
cleanup() {
  moosefs_unmount
  rm -rf "$work"
}
trap cleanup EXIT
check() {  # $1: what; then the command that must succeed
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failed=1; fi
}
status=0
moosefs_mount "$work" 3 || status=$?
if [ "$status" -eq 2 ]; then
  echo "skipped: $moosefs_problem"
  exit 0
elif [ "$status" -ne 0 ]; then
  echo "FAIL: $moosefs_problem"
  exit 1
fi
points=("${moosefs_points[@]}")

# One writer appending `appends` lines of its own, one at a time, to
# MOUNT/appended.log.
writer_appends() {  # $1: mount; $2: writer number
  local n
  for n in $(seq "$appends"); do
    printf 'writer %d append %d\r\n' "$2" "$n" > "$sources/$2"
    "$bin/appendit" "$sources/$2" "$1/appended.log"
  done
}

appends_whole() {  # $1: writers a mount; $2: appends each; then the mounts
  local writers=$1 writer n number=0 pids=() point
  appends=$2
  shift 2
  sources=$(mktemp -d "$work/appendit.XXXXXX")
  rm -f "$1/appended.log"
  # Every client's cached view of the old log is given time to lapse.
  sleep 1.5
  for point in "$@"; do
    for _ in $(seq "$writers"); do
      number=$((number + 1))
      writer_appends "$point" "$number" &
      pids+=($!)
    done
  done
  wait "${pids[@]}" || true
  for writer in $(seq "$number"); do
    for n in $(seq "$appends"); do printf 'writer %d append %d\r\n' "$writer" "$n"; done
  done | sort > "$sources/expected"
  sort "$1/appended.log" > "$sources/logged"
  cmp -s "$sources/logged" "$sources/expected" && return 0
  echo "  $(comm -23 "$sources/expected" "$sources/logged" | wc -l) of" \
    "$((number * appends)) appends missing, $(comm -13 "$sources/expected" "$sources/logged" | wc -l)" \
    "lines that none wrote"
  return 1
}
for round in $(seq "$rounds"); do
  check "MooseFS, round $round: appendit alone, 3 machines x 8 writers x 50 appends, each whole, once" \
    appends_whole 8 50 "${points[@]}"
done
exit $failed
