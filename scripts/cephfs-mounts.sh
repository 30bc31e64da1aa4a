# A CephFS of its own, mounted several times on this machine: each mount a
# ceph-fuse client with default options, its own caches and its own
# capabilities, as another machine's would be. One mon, one mgr, one MDS
# and three bluestore OSDs on files, with Debian's ceph packages, all in a
# network namespace of their own on 127.0.0.1 so that no port of the
# machine's is taken. For scripts/shared-drive.sh and bench/cephfs.sh,
# which source it; root only.
#   cephfs_mount WORK COUNT: the cluster in WORK and COUNT mounts
#     WORK/client1...; sets cephfs_points, or cephfs_problem and returns 1,
#     or 2 where no network namespace may be made (a container's root).
#   cephfs_unmount: undoes it all (every daemon by its pid, the namespace).
cephfs_points=()
cephfs_problem=
cephfs_pids=()
cephfs_space=keldor-ceph-$$

cephfs_mount() {  # $1: scratch directory; $2: mounts
  local work=$1 count=$2 conf=$1/ceph.conf fsid uuid id client point
  mkdir -p "$work"
  if ! ip netns add "$cephfs_space" 2>/dev/null; then
    cephfs_problem="no network namespace may be made here"
    return 2
  fi
  ip netns exec "$cephfs_space" ip link set lo up
  # Only the network is the namespace's: the mounts are the machine's own.
  local ns=(nsenter --net="/run/netns/$cephfs_space")
  fsid=$(uuidgen)
  cat > "$conf" <<EOF
[global]
fsid = $fsid
mon host = v2:127.0.0.1:3300
auth cluster required = none
auth service required = none
auth client required = none
run dir = $work/run
log file = $work/log/\$name.log
admin socket = $work/run/\$name.\$pid.asok
mon data = $work/\$name
osd data = $work/\$name
mds data = $work/\$name
mgr data = $work/\$name
osd pool default size = 1
osd pool default min size = 1
mon allow pool size one = true
mon warn on pool no redundancy = false
osd crush chooseleaf type = 0
osd objectstore = bluestore
bluestore block create = true
bluestore block size = 4294967296
osd memory target = 1073741824
EOF
  mkdir -p "$work/run" "$work/log" "$work/mon.a" "$work/mgr.x" "$work/mds.a"
  monmaptool --create --addv a "[v2:127.0.0.1:3300]" --fsid "$fsid" "$work/monmap" >/dev/null &&
    ceph-mon -c "$conf" --mkfs -i a --monmap "$work/monmap" >/dev/null 2>&1 || {
    cephfs_problem="the mon's store could not be made (its log: $work/log/mon.a.log)"
    return 1
  }
  "${ns[@]}" ceph-mon -c "$conf" -f -i a >>"$work/log/daemons.out" 2>&1 &
  cephfs_pids+=($!)
  "${ns[@]}" ceph-mgr -c "$conf" -f -i x >>"$work/log/daemons.out" 2>&1 &
  cephfs_pids+=($!)
  for _ in 1 2 3; do
    uuid=$(uuidgen)
    id=$("${ns[@]}" ceph -c "$conf" --connect-timeout 60 osd new "$uuid") &&
      mkdir -p "$work/osd.$id" &&
      "${ns[@]}" ceph-osd -c "$conf" -i "$id" --mkfs --osd-uuid "$uuid" >/dev/null 2>&1 || {
      cephfs_problem="no OSD could be made (the logs: $work/log)"
      return 1
    }
    "${ns[@]}" ceph-osd -c "$conf" -f -i "$id" >>"$work/log/daemons.out" 2>&1 &
    cephfs_pids+=($!)
  done
  "${ns[@]}" ceph-mds -c "$conf" -f -i a >>"$work/log/daemons.out" 2>&1 &
  cephfs_pids+=($!)
  { "${ns[@]}" ceph -c "$conf" osd pool create cephfs_metadata 16 &&
    "${ns[@]}" ceph -c "$conf" osd pool create cephfs_data 16 &&
    "${ns[@]}" ceph -c "$conf" fs new cephfs cephfs_metadata cephfs_data; } >/dev/null 2>&1 || {
    cephfs_problem="no file system could be made (the logs: $work/log)"
    return 1
  }
  for _ in $(seq 120); do
    "${ns[@]}" ceph -c "$conf" mds stat 2>/dev/null | grep -q 'up:active' && break
    sleep 0.5
  done
  for client in $(seq "$count"); do
    point=$work/client$client
    mkdir -p "$point"
    "${ns[@]}" ceph-fuse -c "$conf" -f "$point" >"$work/log/fuse$client.out" 2>&1 &
    cephfs_pids+=($!)
    cephfs_points+=("$point")
    for _ in $(seq 150); do
      mountpoint -q "$point" && [ -d "$point/." ] && break
      sleep 0.2
    done
    mountpoint -q "$point" || {
      cephfs_problem="ceph-fuse $client never mounted (its output: $work/log/fuse$client.out)"
      return 1
    }
  done
}

cephfs_unmount() {
  local point pid alive
  for point in "${cephfs_points[@]}"; do umount -l "$point" 2>/dev/null || true; done
  for pid in "${cephfs_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 50); do
    alive=0
    for pid in "${cephfs_pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive = 1 ] || break
    sleep 0.1
  done
  for pid in "${cephfs_pids[@]}"; do
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  ip netns del "$cephfs_space" 2>/dev/null || true
}
