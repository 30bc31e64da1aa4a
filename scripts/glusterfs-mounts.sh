# A GlusterFS volume with its default settings, mounted several times on
# this machine: each mount a client with its own caches and its own locks,
# as another machine's would be. For scripts/shared-drive.sh and
# bench/shared.sh, which source it; root only.
#   glusterfs_mount WORK COUNT: a glusterd of its own in WORK unless one
#     answers already, a volume whose brick is in WORK, and COUNT mounts
#     WORK/machine1...; sets glusterfs_points, or glusterfs_problem and
#     returns 1.
#   glusterfs_unmount: undoes it all.
glusterfs_points=()
glusterfs_problem=
glusterfs_volume=keldor-$$
glusterfs_daemon=

glusterfs_mount() {  # $1: scratch directory; $2: mounts
  local work=$1 count=$2 host
  host=$(hostname)
  # glusterd takes a brick only on a name it knows as its own machine's; a
  # machine whose name /etc/hosts does not give (a fresh root made with
  # debootstrap) has its first address for one.
  getent hosts "$host" >/dev/null || host=$(hostname -I | cut -d' ' -f1)
  # glusterd answers on a fixed port: one per machine.
  if ! gluster --mode=script volume list >/dev/null 2>&1; then
    mkdir -p "$work/glusterd"
    glusterd -N --xlator-option "*.working-directory=$work/glusterd" \
      -l "$work/glusterd.log" >/dev/null 2>&1 &
    glusterfs_daemon=$!
    for _ in $(seq 50); do
      gluster --mode=script volume list >/dev/null 2>&1 && break
      sleep 0.2
    done
  fi
  # Its brick on the root file system, which GlusterFS allows only by force.
  if ! gluster --mode=script volume create "$glusterfs_volume" \
         "$host:$work/brick" force >/dev/null ||
     ! gluster --mode=script volume start "$glusterfs_volume" >/dev/null; then
    glusterfs_problem="no GlusterFS volume (glusterd's log: $work/glusterd.log)"
    return 1
  fi
  local machine point
  for machine in $(seq "$count"); do
    point=$work/machine$machine
    mkdir -p "$point"
    glusterfs --volfile-server="$host" --volfile-id="$glusterfs_volume" \
      --log-file="$work/client$machine.log" "$point" || {
      glusterfs_problem="GlusterFS mount $machine failed (its log: $work/client$machine.log)"
      return 1
    }
    glusterfs_points+=("$point")
  done
  for _ in $(seq 50); do
    mountpoint -q "$point" && [ -d "$point/." ] && return 0
    sleep 0.2
  done
  glusterfs_problem="GlusterFS mount $point never came up"
  return 1
}

glusterfs_unmount() {
  local point
  for point in "${glusterfs_points[@]}"; do umount -l "$point" 2>/dev/null || true; done
  gluster --mode=script volume stop "$glusterfs_volume" force >/dev/null 2>&1 || true
  gluster --mode=script volume delete "$glusterfs_volume" >/dev/null 2>&1 || true
  pkill -f "glusterfsd.*$glusterfs_volume" 2>/dev/null || true
  [ -z "$glusterfs_daemon" ] || kill "$glusterfs_daemon" 2>/dev/null || true
}
