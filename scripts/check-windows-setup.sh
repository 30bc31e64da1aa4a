#!/usr/bin/env bash
# Sets the door up under Wine word for word as docs/windows.md does, in a
# fresh Wine prefix: the zip unpacked into C:\BBS\KELDOR, a node folder with
# its DOOR.SYS, and the docs' door line, with drive C: mapped onto
# C:\BBS\KELDOR\C (on the line, and in the environment), and again with no
# mapping (C: is then C:\). Each run must append its record byte for byte,
# and its band message when one is due, and leave no scratch file behind;
# --check must find each set-up working.
# Usage: scripts/check-windows-setup.sh [build-dir]; KEEP=1 keeps the
# prefix's folder, to look into after a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD
build=${1:-build-win64}
export WINEDEBUG=-all
rm -f "$build"/keldor_*_win64.zip
(cd "$build" && cpack -G ZIP >/dev/null)
zip=$(ls "$build"/keldor_*_win64.zip)
scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix
# A prefix of its own, and its own server, whatever else runs under Wine.
trap 'wineserver -k >/dev/null 2>&1 || true; if [ -n "${KEEP:-}" ]; then echo "kept $scratch" >&2; else rm -rf "$scratch"; fi' EXIT
scripts/wine64.sh wineboot --init >/dev/null 2>&1
c=$WINEPREFIX/drive_c
mkdir -p "$c/BBS/KELDOR" "$c/SBBS/NODE1"
unzip -q "$zip" -d "$c/BBS/KELDOR"
bash scripts/sample-door-sys.sh > "$c/SBBS/NODE1/DOOR.SYS"

fail() {
  echo "windows set-up ($1): $2" >&2
  [ ! -s "$c/BBS/KELDOR/notes.log" ] || sed 's/^/  notes: /' "$c/BBS/KELDOR/notes.log" >&2
  exit 1
}

# Runs the docs' door line (Synchronet's %g is the node folder with its
# backslash) with the options given, for one set-up.
door() {
  local status=0
  (cd "$c/SBBS/NODE1" && "$here/scripts/wine64.sh" 'C:\BBS\KELDOR\keldor-door.exe' \
    --drop-dir 'C:\SBBS\NODE1\' "$@" </dev/null) || status=$?
  [ "$status" = 0 ] || fail "$setup" "the door exited $status"
}
mapping=(--drive-c 'C:\BBS\KELDOR\C' --log 'C:\BBS\KELDOR\notes.log')

# Checks that the door's --check, for the same set-up, finds it working,
# with no warning but the one of band messages left at their default, and
# the one of a log Everyone may open: Wine gives each file the access list
# of its Unix mode (0644, which Everyone may read), and its icacls changes
# nothing.
check_set_up() {
  local findings status=0
  findings=$(door "$@" --check) || status=$?
  [ "$status" = 0 ] || fail "$setup" "--check exited $status: $findings"
  ! grep '^warning:' <<<"$findings" | grep -v 'still the default "C:\\FILENAME.TXT"' |
    grep -v '^warning: c:\\tools\\tarvine.log may be opened by Everyone, as its access list says' >&2 ||
    fail "$setup" "--check warns of the above"
}

# Checks that the log under a drive C: folder holds exactly one record of
# the sample caller, made by this run.
check_record() {
  local log=$1/tools/tarvine.log
  [ -f "$log" ] || fail "$setup" "no transfer log at $log"
  local stamp
  stamp=$(sed -n 2p "$log" | tr -d '\r')
  [[ $stamp =~ ^($(date +%m/%d)|$day)\ \ On:\ 14:05\ /\ Cur:\ [0-2][0-9]:[0-5][0-9]$ ]] ||
    fail "$setup" "the record's second line is \"$stamp\""
  printf '\r\n%s\r\nJOHN Q. PUBLIC,  From: SPRINGFIELD, IL\r\nU/l D/l Ratio = 1:12          KELDOR v1.04c\r\n\r\n' \
    "$stamp" | cmp -s - "$log" || fail "$setup" "the transfer log is not the one record: $(od -c "$log" | head -20)"
  [ ! -e "$1/trash/tmp.tmp" ] || fail "$setup" "the scratch file c:\\trash\\tmp.tmp is left behind"
}

# The settings file the first run writes (line 1 "." for the node's folder,
# where the BBS writes DOOR.SYS), with the good band set so that the sample
# caller (band ratio 150 / 13) gets its message.
band_settings() {
  printf '.\r\n50\r\nC:\\TOOLS\\TARVINE.LOG\r\n0\r\n"Good ratio, thanks!"\r\n9999\r\nC:\\FILENAME.TXT\r\n9999\r\nC:\\FILENAME.TXT\r\nC:\\SFEXTRAN.LST\r\n' \
    > "$1/SF/WORK/Tarvine.CFG"
}

day=$(date +%m/%d)
mapped=$c/BBS/KELDOR/C
setup="drive C: mapped onto C:\\BBS\\KELDOR\\C"
door "${mapping[@]}"
check_record "$mapped"
check_set_up "${mapping[@]}"
[ ! -e "$mapped/SFEXTRAN.LST" ] || fail "$setup" "a band message was sent with no band set"

setup="drive C: mapped, with a band message"
rm "$mapped/tools/tarvine.log"
band_settings "$mapped"
door "${mapping[@]}"
check_record "$mapped"
printf '\r\nGood ratio, thanks!\r\n' | cmp -s - "$mapped/SFEXTRAN.LST" ||
  fail "$setup" "SFEXTRAN.LST is not the one message"
[ ! -e "$c/SBBS/NODE1/APP.TXT" ] || fail "$setup" "the scratch file APP.TXT is left behind"

# For a BBS whose command line is too short: the same in the environment.
setup="drive C: and the notes set in the environment"
rm "$mapped/tools/tarvine.log" "$mapped/SFEXTRAN.LST"
KELDOR_DRIVE_C='C:\BBS\KELDOR\C' KELDOR_LOG='C:\BBS\KELDOR\notes.log' door
check_record "$mapped"
printf '\r\nGood ratio, thanks!\r\n' | cmp -s - "$mapped/SFEXTRAN.LST" ||
  fail "$setup" "SFEXTRAN.LST is not the one message"

setup="no drive mapping: C: is C:\\"
door --log 'C:\BBS\KELDOR\notes.log'
check_record "$c"
check_set_up --log 'C:\BBS\KELDOR\notes.log'
echo "windows set-up check: as docs/windows.md sets it up, mapped (plain, with a band message, and in the environment) and unmapped, each run kept its record"
