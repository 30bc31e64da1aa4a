#!/usr/bin/env bash
# A MooseFS drive shared by several machines, for real: a master and a
# chunkserver with Debian's default settings, in a network namespace of
# their own (the chunkserver will not serve from 127/8), and three mfsmount
# clients with default options on this machine, each with its own caches,
# standing in for three machines. appendit alone, 8 writers a client, must
# leave every append whole and once, round after round: the client answers
# where a file ends from a cache up to a second old, so each append must go
# where the master says the end is. Needs root and /dev/fuse; prints one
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
# A namespace, a pair of links and a small network of this run's own.
space=keldor-mfs-$$
link_here=kmfs$$h
link_there=kmfs$$n
net=10.$((100 + $$ % 100)).$(($$ / 100 % 250)).
master=${net}2
points=()
failed=0
cleanup() {
  local point
  for point in "${points[@]}"; do umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true; done
  for daemon in mfschunkserver mfsmaster; do
    ip netns exec "$space" "$daemon" -c "$work/$daemon.cfg" stop >/dev/null 2>&1 || true
  done
  ip netns delete "$space" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
check() {  # $1: what; then the command that must succeed
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failed=1; fi
}

mkdir -p "$work/master" "$work/chunkserver" "$work/chunks"
cp /var/lib/mfs/metadata.mfs.empty "$work/master/metadata.mfs"
printf '*\t/\trw,alldirs,admin,maproot=0:0\n' > "$work/mfsexports.cfg"
: > "$work/mfstopology.cfg"
echo "$work/chunks" > "$work/mfshdd.cfg"
cat > "$work/mfsmaster.cfg" <<EOF
WORKING_USER = root
WORKING_GROUP = root
DATA_PATH = $work/master
EXPORTS_FILENAME = $work/mfsexports.cfg
TOPOLOGY_FILENAME = $work/mfstopology.cfg
EOF
cat > "$work/mfschunkserver.cfg" <<EOF
WORKING_USER = root
WORKING_GROUP = root
DATA_PATH = $work/chunkserver
HDD_CONF_FILENAME = $work/mfshdd.cfg
MASTER_HOST = $master
EOF
if ! ip netns add "$space" 2>/dev/null; then
  echo "skipped: no network namespace may be made here"
  exit 0
fi
# ip netns exec makes a mount namespace of its own and remounts /sys there,
# which a chroot whose / is no mount point refuses.
if ! ip netns exec "$space" true 2>/dev/null; then
  echo "skipped: no command may be run in a network namespace here (/ is no mount point)"
  exit 0
fi
ip link add "$link_here" type veth peer name "$link_there"
ip link set "$link_there" netns "$space"
ip addr add "${net}1/24" dev "$link_here"
ip link set "$link_here" up
ip netns exec "$space" ip addr add "$master/24" dev "$link_there"
ip netns exec "$space" ip link set "$link_there" up
ip netns exec "$space" ip link set lo up
for daemon in mfsmaster mfschunkserver; do
  ip netns exec "$space" "$daemon" -c "$work/$daemon.cfg" start >"$work/$daemon.log" 2>&1 || {
    echo "FAIL: $daemon did not start (its output: $(tail -1 "$work/$daemon.log"))"
    exit 1
  }
done
for machine in 1 2 3; do
  mkdir -p "$work/machine$machine"
  mfsmount -H "$master" "$work/machine$machine" >"$work/mount$machine.log" 2>&1 || {
    echo "FAIL: mfsmount $machine failed ($(tail -1 "$work/mount$machine.log"))"
    exit 1
  }
  points+=("$work/machine$machine")
done
# Data can be written once the master counts the chunkserver's space.
for _ in $(seq 100); do
  echo probe > "${points[0]}/probe" 2>/dev/null && cmp -s - "${points[0]}/probe" <<<probe && break
  sleep 0.2
done
rm -f "${points[0]}/probe"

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
