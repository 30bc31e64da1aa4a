# A MooseFS volume with Debian's default settings: a master and a
# chunkserver in a network namespace of their own (the chunkserver will not
# serve from 127/8), mounted several times on this machine by mfsmount with
# default options, each mount a client with its own caches, as another
# machine's would be. For scripts/moosefs-drive.sh and bench/shared.sh,
# which source it; root only.
#   moosefs_mount WORK COUNT: the daemons' files in WORK, and COUNT mounts
#     WORK/machine1...; sets moosefs_points and returns 0; or sets
#     moosefs_problem and returns 2 where no network namespace may be made
#     or used here, 1 when the volume did not come up.
#   moosefs_unmount: undoes it all.
moosefs_points=()
moosefs_problem=
moosefs_space=keldor-mfs-$$
moosefs_work=

moosefs_mount() {  # $1: scratch directory; $2: mounts
  local work=$1 count=$2
  moosefs_work=$work
  # A namespace, a pair of links and a small network of this shell's own.
  local link_here=kmfs$$h link_there=kmfs$$n
  local net=10.$((100 + $$ % 100)).$(($$ / 100 % 250)).
  local master=${net}2 daemon machine point
  mkdir -p "$work/master" "$work/chunkserver" "$work/chunks"
  cp /var/lib/mfs/metadata.mfs.empty "$work/master/metadata.mfs"
  printf '*\t/\trw,alldirs,admin,maproot=0:0\n' > "$work/mfsexports.cfg"
  : > "$work/mfstopology.cfg"
  echo "$work/chunks" > "$work/mfshdd.cfg"
  cat > "$work/mfsmaster.cfg" <<CFG
WORKING_USER = root
WORKING_GROUP = root
DATA_PATH = $work/master
EXPORTS_FILENAME = $work/mfsexports.cfg
TOPOLOGY_FILENAME = $work/mfstopology.cfg
CFG
  cat > "$work/mfschunkserver.cfg" <<CFG
WORKING_USER = root
WORKING_GROUP = root
DATA_PATH = $work/chunkserver
HDD_CONF_FILENAME = $work/mfshdd.cfg
MASTER_HOST = $master
CFG
  if ! ip netns add "$moosefs_space" 2>/dev/null; then
    moosefs_problem="no network namespace may be made here"
    return 2
  fi
  # ip netns exec makes a mount namespace of its own and remounts /sys
  # there, which a chroot whose / is no mount point refuses.
  if ! ip netns exec "$moosefs_space" true 2>/dev/null; then
    moosefs_problem="no command may be run in a network namespace here (/ is no mount point)"
    return 2
  fi
  ip link add "$link_here" type veth peer name "$link_there"
  ip link set "$link_there" netns "$moosefs_space"
  ip addr add "${net}1/24" dev "$link_here"
  ip link set "$link_here" up
  ip netns exec "$moosefs_space" ip addr add "$master/24" dev "$link_there"
  ip netns exec "$moosefs_space" ip link set "$link_there" up
  ip netns exec "$moosefs_space" ip link set lo up
  for daemon in mfsmaster mfschunkserver; do
    ip netns exec "$moosefs_space" "$daemon" -c "$work/$daemon.cfg" start >"$work/$daemon.log" 2>&1 || {
      moosefs_problem="$daemon did not start (its output: $(tail -1 "$work/$daemon.log"))"
      return 1
    }
  done
  for machine in $(seq "$count"); do
    point=$work/machine$machine
    mkdir -p "$point"
    mfsmount -H "$master" "$point" >"$work/mount$machine.log" 2>&1 || {
      moosefs_problem="mfsmount $machine failed ($(tail -1 "$work/mount$machine.log"))"
      return 1
    }
    moosefs_points+=("$point")
  done
  # Data can be written once the master counts the chunkserver's space.
  for _ in $(seq 100); do
    echo probe > "$point/probe" 2>/dev/null && cmp -s - "$point/probe" <<<probe && break
    sleep 0.2
  done
  rm -f "$point/probe"
}

moosefs_unmount() {
  local point daemon
  for point in "${moosefs_points[@]}"; do
    # A run still going holds its mount a moment longer; after a lazy
    # unmount mfsmount would run on with nothing mounted.
    for _ in $(seq 50); do
      umount "$point" 2>/dev/null && continue 2
      sleep 0.1
    done
    umount -l "$point" 2>/dev/null || true
  done
  if [ -n "$moosefs_work" ]; then
    for daemon in mfschunkserver mfsmaster; do
      ip netns exec "$moosefs_space" "$daemon" -c "$moosefs_work/$daemon.cfg" stop >/dev/null 2>&1 || true
    done
  fi
  ip netns delete "$moosefs_space" 2>/dev/null || true
}
