#!/usr/bin/env bash
# Nodes of one board on a drive C: shared over CephFS, several ceph-fuse
# clients as several machines would have them: how long a batch of calls
# and its slowest call take, whether every record is kept once, and how
# many runs waited out the lock's bound. The cluster is made here, in
# scratch space under /var/tmp, and taken down on exit (scripts/
# cephfs-mounts.sh: one mon, one mgr, one MDS, three bluestore OSDs on
# files, in a network namespace of their own; the clients mount with
# default options). By hand, as root (not a test); needs Debian's
# ceph-mon, ceph-mgr, ceph-osd, ceph-mds and ceph-fuse.
# Usage: bench/cephfs.sh [build-dir] [other-bin-dir...]
#   Each bin dir's keldor-door is run in turn, batch by batch, in the one
#   session. BATCHES (3), CALLS (20 a node), NODES (16; a list such as
#   "16 8" runs each count; round-robin over the clients) and CLIENTS (3)
#   from the environment; with HOLD=1 the cluster stays up after the
#   batches until the script is interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=${1:-build-bench}
shift || true
batches=${BATCHES:-3} calls=${CALLS:-20} nodes=${NODES:-16} clients=${CLIENTS:-3}
for tool in ceph-mon ceph-mgr ceph-osd ceph-mds ceph-fuse uuidgen nsenter bc; do
  command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
cmake -S . -B "$build" -DKELDOR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 >/dev/null
bins=("$PWD/$build" "$@")

work=$(mktemp -d /var/tmp/keldor-cephfs.XXXXXX)
source scripts/cephfs-mounts.sh
trap 'cephfs_unmount; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
SECONDS=0
cephfs_mount "$work/ceph" "$clients" || { echo "$cephfs_problem" >&2; exit 1; }
points=("${cephfs_points[@]}")
echo "CephFS up in $SECONDS s: $clients ceph-fuse clients"

door_call() {  # $1: bin dir; $2: node directory; $3: drive C:
  PATH=/usr/bin:/bin "$1/keldor-door" --drop-dir "$2" --drive-c "$3" \
    --log "$2/notes.log" >/dev/null 2>&1 </dev/null
}
caller_sys() {  # $1: caller's name; DOOR.SYS on stdout
  bash "$repo/scripts/sample-door-sys.sh" | sed "10s/.*/$1\r/"
}
# A record as the log has it, with its one line that depends on the clock
# (the minute it was written) and the caller's name made the same for all.
normalize() { sed 's/Cur: [0-9][0-9]:[0-9][0-9]\r$/Cur: --:--\r/; s/^CALLER [0-9]*-[0-9]*,/CALLER #,/'; }
node_calls() {  # $1: bin dir; $2: batch; $3: mount; $4: node; $5: calls
  local call start
  mkdir -p "$2/node$4"
  for call in $(seq "$5"); do
    caller_sys "CALLER $4-$call" > "$2/node$4/DOOR.SYS"
    start=$(date +%s%N)
    door_call "$1" "$2/node$4" "$3/c"
    echo $((($(date +%s%N) - start) / 1000000)) >> "$2/node$4/times"
  done
}
# One batch: a fresh drive C: made by a first run, whose record is the
# pattern of every other; the log emptied; then every node's calls at
# once. Each caller's record must be in the log once, and the log nothing
# but such records, byte for byte.
batch() {  # $1: bin dir; $2: nodes
  local drive=${points[0]}/c b log kept dup exact waits start end node call
  rm -rf "$drive" "$work/first"
  mkdir -p "$work/first"
  caller_sys "CALLER 0-0" > "$work/first/DOOR.SYS"
  door_call "$1" "$work/first" "$drive"
  normalize < "$drive/tools/tarvine.log" > "$work/record"
  rm -f "$drive/tools/tarvine.log"
  sleep 1.5
  b=$(mktemp -d "$work/batch.XXXXXX")
  start=$(date +%s.%N)
  local running=()
  for node in $(seq "$2"); do
    node_calls "$1" "$b" "${points[$(((node - 1) % clients))]}" "$node" "$calls" &
    running+=($!)
  done
  wait "${running[@]}"
  end=$(date +%s.%N)
  log=$drive/tools/tarvine.log
  for node in $(seq "$2"); do
    for call in $(seq "$calls"); do echo "CALLER $node-$call"; done
  done | sort > "$b/expected"
  tr -d '\r' < "$log" | grep '^CALLER' | sed 's/,  From: .*//' | sort > "$b/logged"
  kept=$(comm -12 "$b/expected" <(sort -u "$b/logged") | wc -l)
  dup=$(uniq -d "$b/logged" | wc -l)
  for _ in $(seq "$(wc -l < "$b/logged")"); do cat "$work/record"; done > "$b/pattern"
  exact=no
  normalize < "$log" | cmp -s - "$b/pattern" && exact=yes
  cat "$b"/node*/notes.log > "$b/notes" 2>/dev/null || true
  waits=$(grep -c "not had within" "$b/notes" || true)
  printf '%s: %s of %s kept, %s more than once, byte-exact %s, %s waits out the bound, slowest call %.1f s, %.1f s\n' \
    "$1" "$kept" "$(($2 * calls))" "$dup" "$exact" "$waits" \
    "$(sort -n "$b"/node*/times | tail -1 | awk '{print $1 / 1000}')" "$(echo "$end - $start" | bc)"
  sed 's/^.*node [^ ]*: //' "$b/notes" | sort | uniq -c |
    sort -rn | head -3 | sed 's/^/    /'
  rm -rf "$b"
}
for count in $nodes; do
  echo "$count nodes x $calls calls over $clients clients, $batches batches a build"
  for n in $(seq "$batches"); do
    for bin in "${bins[@]}"; do
      echo -n "batch $n, "
      batch "$bin" "$count"
    done
  done
done
if [ "${HOLD:-}" = 1 ]; then
  echo "held up: ${points[*]} (conf $work/ceph/ceph.conf); interrupt to take it down"
  sleep infinity &
  wait $!
fi
