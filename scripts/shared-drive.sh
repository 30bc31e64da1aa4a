#!/usr/bin/env bash
# Nodes on several machines sharing one drive C:, for real. A GlusterFS
# volume with its default settings, served by a glusterd of its own from a
# scratch directory, is mounted three times: each mount is a client with
# its own caches and its own locks, standing in for a machine. 8 nodes
# run through each mount at once, 20 calls each, each call with a caller
# of its own, and the shared log must hold every record whole, once, batch
# after batch; then appendit alone, 8 writers a mount, and new logs that
# one machine makes while the others look them up. Then an sshfs mount
# on loopback, whose locks cross no machines: every run notes it, and
# keldor-check fails naming it. Last a Samba share through smbnetfs, which
# has no hard links, no no-replace rename and cuts no file open for
# writing only: the door runs there all the same. Needs root and /dev/fuse;
# prints one "ok:" line a check, or "FAIL:" and exits 1.
# Usage: scripts/shared-drive.sh BUILD_DIR [BATCHES]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "$1")
batches=${2:-3}
if [ "$(id -u)" -ne 0 ] || [ ! -c /dev/fuse ]; then
  echo "skipped: a shared drive needs root and /dev/fuse"
  exit 0
fi
scripts/setup-deps.sh shared

work=$(mktemp -d /var/tmp/keldor-shared.XXXXXX)
source scripts/glusterfs-mounts.sh
started=()
failed=0
cleanup() {
  glusterfs_unmount
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  umount -l "$work/sshfs" 2>/dev/null || true
  umount -l "$work/smbnetfs" 2>/dev/null || true
  [ ! -f "$work/samba/smbd.pid" ] || kill "$(cat "$work/samba/smbd.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
check() {  # $1: what; then the command that must succeed
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failed=1; fi
}
glusterfs_mount "$work" 3 || { echo "FAIL: $glusterfs_problem"; exit 1; }
mounts=("${glusterfs_points[@]}")

# Runs COPIES copies of WORKER at once through each given mount, each as
# "WORKER MOUNT NUMBER", numbered from 1 across the mounts; waits for them
# all and sets `workers` to how many there were.
at_once_on_each() {  # $1: copies a mount; $2: worker; then the mounts
  local copies=$1 worker=$2 number=0 pids=() point
  shift 2
  for point in "$@"; do
    for _ in $(seq "$copies"); do
      number=$((number + 1))
      "$worker" "$point" "$number" &
      pids+=($!)
    done
  done
  workers=$number
  wait "${pids[@]}" || true
}

# One call of the door for the node whose drop directory is DIR, on drive
# C: at DRIVE, its notes in DIR/notes.log.
door_call() {  # $1: drop directory; $2: drive C:
  PATH=/usr/bin:/bin "$bin/keldor-door" --config none --drop-dir "$1" --drive-c "$2" \
    --log "$1/notes.log" >/dev/null 2>&1 </dev/null
}

# One node making `calls` calls on drive C: at MOUNT/c, in `batch`, each
# with a caller of its own.
node_calls() {  # $1: mount; $2: node number
  mkdir -p "$batch/node$2"
  cd "$batch/node$2"
  for call in $(seq "$calls"); do
    bash "$OLDPWD/scripts/sample-door-sys.sh" |
      sed "10s/.*/CALLER $2-$call\r/" > DOOR.SYS
    door_call "$PWD" "$1/c"
  done
}

# Runs NODES nodes through each given mount at once, CALLS calls each, and
# checks the shared log: every caller's record once, whole, and nothing
# else.
run_nodes() {  # $1: nodes a mount; $2: calls a node; then the mounts
  local nodes=$1
  calls=$2
  shift 2
  batch=$(mktemp -d "$work/nodes.XXXXXX")
  at_once_on_each "$nodes" node_calls "$@"
  local log=$1/c/tools/tarvine.log node call
  for node in $(seq "$workers"); do
    for call in $(seq "$calls"); do echo "CALLER $node-$call"; done
  done | sort > "$batch/expected"
  # Five lines a record: empty, the date and times, the caller, the ratio,
  # empty.
  awk -v RS='\r\n' -v expected="$((workers * calls * 5))" '
    (NR % 5 == 1 || NR % 5 == 0) && $0 != "" { bad = 1 }
    NR % 5 == 2 && $0 !~ /^[0-9][0-9]\/[0-9][0-9]  On: / { bad = 1 }
    NR % 5 == 4 && $0 !~ /^U\/l D\/l Ratio = / { bad = 1 }
    NR % 5 == 3 { sub(/,  From: .*/, ""); print > "/dev/stderr" }
    END { exit bad || NR != expected }' "$log" 2> "$batch/logged" &&
    sort "$batch/logged" | cmp -s - "$batch/expected" && return 0
  # What went wrong, for the log of the test command.
  echo "  $(sort -u "$batch/logged" | comm -12 - "$batch/expected" | wc -l) of" \
    "$((workers * calls)) callers logged, $(sort "$batch/logged" | uniq -d | wc -l)" \
    "more than once, $(wc -l < "$log") lines; the nodes' notes, most often first:"
  cat "$batch"/node*/notes.log | sed 's/^.*node [^ ]*: //' | sort | uniq -c |
    sort -rn | head -5 | sed 's/^/  /'
  return 1
}

# A new drive C: for the next batch, readied by one call on the first
# machine, as a sysop's first call does: many machines making a new
# drive's settings at the same moment is not what this checks.
share_drive() {  # $1: the first machine's mount
  rm -rf "$1/c" "$work/first-call"
  mkdir -p "$work/first-call"
  bash scripts/sample-door-sys.sh > "$work/first-call/DOOR.SYS"
  door_call "$work/first-call" "$1/c"
  rm "$1/c/tools/tarvine.log"
  # Every client's cached view of the old drive is given time to lapse.
  sleep 1.5
}
for batch in $(seq "$batches"); do
  share_drive "${mounts[0]}"
  check "GlusterFS, batch $batch: 3 machines x 8 nodes x 20 calls, each record whole, once" \
    run_nodes 8 20 "${mounts[@]}"
done

# One writer appending `appends` lines of its own, one at a time, to
# MOUNT/appended.log.
writer_appends() {  # $1: mount; $2: writer number
  for n in $(seq "$appends"); do
    printf 'writer %d append %d\r\n' "$2" "$n" > "$sources/$2"
    "$bin/appendit" "$sources/$2" "$1/appended.log"
  done
}

appends_whole() {  # $1: writers a mount; $2: appends each; then the mounts
  local writers=$1 writer n
  appends=$2
  shift 2
  sources=$(mktemp -d "$work/appendit.XXXXXX")
  at_once_on_each "$writers" writer_appends "$@"
  for writer in $(seq "$workers"); do
    for n in $(seq "$appends"); do printf 'writer %d append %d\r\n' "$writer" "$n"; done
  done | sort > "$sources/expected"
  sort "$1/appended.log" | cmp -s - "$sources/expected"
}
rm -f "${mounts[0]}/appended.log"
sleep 1.5
check "GlusterFS: appendit alone, 3 machines x 8 writers x 50 appends, each whole, once" \
  appends_whole 8 50 "${mounts[@]}"

# New logs, each made by the first machine while the others look its name
# up and append to it as soon as they see it, as nodes on a brand-new drive
# do. GlusterFS's server can take such a look for the new file's first and
# fail the making machine's create, which removes the name, leaving the
# looking machine a file no name leads to; or it can show the new file with
# no link for a second. 1 to 2 logs in 100 met one or the other on this
# machine. Each log must hold the three appends.
appended_while_looked_up() {  # $1: logs; then the mounts
  local logs=$1 log pids lines machine
  shift
  sources=$(mktemp -d "$work/looked-up.XXXXXX")
  # The directory they go in, made on the first machine, is given time to
  # show on the others: the logs are what this tries.
  mkdir "$1/new-logs"
  sleep 1.5
  for machine in 1 2 3; do printf 'machine %d\r\n' "$machine" > "$sources/$machine"; done
  for log in $(seq "$logs"); do
    pids=()
    for machine in 2 3; do
      # Given up once the first machine is done, should it make nothing.
      (until [ -e "${!machine}/new-logs/$log" ] || [ -e "$sources/made$log" ]; do :; done
       "$bin/appendit" "$sources/$machine" "${!machine}/new-logs/$log") &
      pids+=($!)
    done
    "$bin/appendit" "$sources/1" "$1/new-logs/$log"
    : > "$sources/made$log"
    wait "${pids[@]}"
    lines=$(sort "$1/new-logs/$log" | tr -d '\r' | tr '\n' ' ')
    [ "$lines" = "machine 1 machine 2 machine 3 " ] ||
      { echo "  new log $log holds: $lines"; return 1; }
  done
}
check "GlusterFS: 300 new logs, each made on one machine while two look it up, 3 appends each" \
  appended_while_looked_up 300 "${mounts[@]}"

# sshfs on loopback: an SSH server of its own on a spare port, a key of
# its own.
mkdir -p "$work/ssh" "$work/sshfs-share" "$work/sshfs" /run/sshd
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/client"
cp "$work/ssh/client.pub" "$work/ssh/authorized_keys"
/usr/sbin/sshd -D -f /dev/null -p 2222 -o ListenAddress=127.0.0.1 \
  -h "$work/ssh/host" -o PermitRootLogin=prohibit-password -o StrictModes=no \
  -o AuthorizedKeysFile="$work/ssh/authorized_keys" -o PidFile=none \
  -o "Subsystem=sftp internal-sftp" &
started+=($!)
for _ in $(seq 50); do
  sshfs -o port=2222,IdentityFile="$work/ssh/client",StrictHostKeyChecking=no \
    -o UserKnownHostsFile=/dev/null,BatchMode=yes,LogLevel=ERROR \
    root@127.0.0.1:"$work/sshfs-share" "$work/sshfs" 2>/dev/null && break
  sleep 0.2
done
sshfs_noted() {
  mkdir -p "$work/sshfs-node"
  bash scripts/sample-door-sys.sh > "$work/sshfs-node/DOOR.SYS"
  door_call "$work/sshfs-node" "$work/sshfs/c"
  grep -q 'is on fuse.sshfs, which shares no locks between machines' \
    "$work/sshfs-node/notes.log"
}
check "sshfs: the run notes that its locks cross no machines" sshfs_noted
sshfs_check_fails() {
  local report
  ! report=$(cd "$work/sshfs-node" && PATH=/usr/bin:/bin "$bin/keldor-door" \
    --config none --check --drop-dir "$work/sshfs-node" --drive-c "$work/sshfs/c" \
    --log "$work/sshfs-node/check.log" 2>&1 </dev/null) &&
    grep -q 'fuse.sshfs, which shares no locks between machines' <<<"$report"
}
check "sshfs: keldor-check fails, naming the file system" sshfs_check_fails

# Samba on loopback, a guest share, through smbnetfs.
mkdir -p "$work/samba/share" "$work/samba/home/.smb" "$work/smbnetfs"
cat > "$work/samba/smb.conf" <<EOF
[global]
  server role = standalone server
  map to guest = Bad User
  interfaces = lo
  bind interfaces only = yes
  smb ports = 445
  private dir = $work/samba
  lock directory = $work/samba
  state directory = $work/samba
  cache directory = $work/samba
  pid directory = $work/samba
  log file = $work/samba/smbd.log
  load printers = no
  disable spoolss = yes
[bbs]
  path = $work/samba/share
  read only = no
  guest ok = yes
  force user = root
EOF
smbd -D -s "$work/samba/smb.conf"
printf 'auth "guest" ""\nhost localhost visible=true\n' > "$work/samba/home/.smb/smbnetfs.conf"
chmod 600 "$work/samba/home/.smb/smbnetfs.conf"
HOME=$work/samba/home smbnetfs "$work/smbnetfs" >/dev/null 2>&1
smbnetfs_runs() {
  mkdir -p "$work/smb-node"
  bash scripts/sample-door-sys.sh > "$work/smb-node/DOOR.SYS"
  local drive=$work/smbnetfs/localhost/bbs/c
  # smbnetfs lists the share before it can write there: until its own
  # connection to smbd is up, a mkdir in it fails with EIO (for 3 s on a
  # loaded machine). Waited for, up to a minute, as the share being mounted.
  local probe=$work/smbnetfs/localhost/bbs/.ready
  for _ in $(seq 300); do mkdir "$probe" 2>/dev/null && rmdir "$probe" && break; sleep 0.2; done
  for _ in 1 2 3; do
    door_call "$work/smb-node" "$drive"
  done
  grep -q 'wrote the default settings file' "$work/smb-node/notes.log" &&
    [ "$(grep -ac ',  From: ' "$work/samba/share/c/tools/tarvine.log")" -eq 3 ] ||
    { sed 's/^/  notes: /' "$work/smb-node/notes.log" 2>/dev/null | tail -20; return 1; }
}
check "smbnetfs: the default settings are written and three runs give three records" smbnetfs_runs
exit $failed
