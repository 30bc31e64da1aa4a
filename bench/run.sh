#!/usr/bin/env bash
# The cost of a run, by hand (not a test). Measures on a demo drive with
# hyperfine: a plain run, a run that sends one band message, and beside each
# the floor: the same number of process starts of a do-nothing program.
# Then peak memory (/usr/bin/time), the bytes sent to the terminal, and the
# hostile drop files (bench/hostile.sh). Given an earlier commit, its plain
# run is timed too, in the same hyperfine session, beside this one's.
# Usage: bench/run.sh [build-dir] [earlier-commit]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
earlier=${2:-}
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
cmake -S . -B "$build" -DKELDOR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
cc -O2 -o "$build/floor" bench/floor.c

work=$(mktemp -d)
trap 'rm -rf "$work"; [ -z "$earlier" ] || git worktree remove --force "$work/earlier-src" 2>/dev/null || true' EXIT
if [ -n "$earlier" ]; then
  git worktree add --detach -q "$work/earlier-src" "$earlier"
  cmake -S "$work/earlier-src" -B "$work/earlier" -DKELDOR_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$work/earlier" -j "$(nproc)" >/dev/null
fi
lay_out() {  # $1: drive; $2: good limit
  mkdir -p "$1/SF/WORK" "$1/trash" "$1/tools" "$1/node"
  bash scripts/sample-door-sys.sh > "$1/SF/DOOR.SYS"   # band ratio 11
  printf '%s\r\n' 'C:\SF' 50 L "$2" 'Good ratio' 9999 c 9999 s 'C:\SFEXTRAN.LST' \
    > "$1/SF/WORK/Tarvine.CFG"
}
lay_out "$work/plain" 9999
lay_out "$work/message" 5
# Through keldor-door: the node's own drop file, settings line 1 ".", and
# for the conversion row a lower-case, LF-only door.sys put back before each
# run.
lay_out "$work/door" 9999
sed -i '1s/.*/.\r/' "$work/door/SF/WORK/Tarvine.CFG"
bash scripts/sample-door-sys.sh > "$work/door/node/DOOR.SYS"
lay_out "$work/lf" 9999
sed -i '1s/.*/.\r/' "$work/lf/SF/WORK/Tarvine.CFG"
bash scripts/sample-door-sys.sh | tr -d '\r' > "$work/lf-door.sys"
bin="$PWD/$build"
export COMSPEC="$bin/keldor-command" PATH="$bin:$PATH" KELDOR_SCREEN=none

# Times one kind of run beside its floor, in that drive's node directory.
bench_pair() {  # $1: name; $2: drive; $3: process starts in such a run
  ( cd "$work/$2/node" && KELDOR_DRIVE_C="$work/$2" \
      hyperfine -N --warmup 20 --runs 300 --style basic --export-markdown "$work/$2.md" \
        -n "$1" "$bin/keldor" -n "floor: $3 process starts" "$bin/floor $3" >/dev/null )
  tail -n +3 "$work/$2.md"
}

echo "| Command | Mean [ms] | Min [ms] | Max [ms] | Relative |"
echo "|:---|---:|---:|---:|---:|"
# The floors count the starts the run as designed calls for: keldor, and
# the interpreter once a command (3 for a plain run, 5 with one message),
# though keldor now does its own interpreter's work in its own process.
bench_pair "plain run" plain 3
if [ -n "$earlier" ]; then
  # Each with its own programs throughout (keldor, interpreter, appendit),
  # on drives of the same layout, both through env(1) so that each pays the
  # same one exec more.
  lay_out "$work/earlier-drive" 9999
  run_with() {  # $1: programs; $2: drive
    echo "env COMSPEC=$1/keldor-command PATH=$1:$PATH KELDOR_DRIVE_C=$2 $1/keldor"
  }
  ( cd "$work/plain/node" &&
      hyperfine -N --warmup 20 --runs 300 --style basic \
        --export-markdown "$work/earlier.md" \
        -n "plain run, $earlier" "$(run_with "$work/earlier" "$work/earlier-drive")" \
        -n "plain run, this tree" "$(run_with "$bin" "$work/plain")" >/dev/null )
  tail -n +3 "$work/earlier.md"
fi
bench_pair "run with one band message" message 5

# keldor-door does its work in-process and then becomes keldor: one process
# start more than a plain run as designed.
door_pair() {  # $1: name; $2: drive; extra hyperfine options follow
  local name=$1 drive=$2
  shift 2
  hyperfine -N --warmup 20 --runs 300 --style basic --export-markdown "$work/$drive.md" "$@" \
    -n "$name" "$bin/keldor-door --drop-dir $work/$drive/node --drive-c $work/$drive" \
    -n "floor: 4 process starts" "$bin/floor 4" >/dev/null
  tail -n +3 "$work/$drive.md"
}
door_pair "plain run through keldor-door" door
door_pair "through keldor-door, converting an LF-only door.sys" lf \
  --prepare "cp $work/lf-door.sys $work/lf/node/door.sys"

echo
printf 'peak memory of keldor: '
( cd "$work/plain/node" && KELDOR_DRIVE_C="$work/plain" /usr/bin/time -f '%M KiB' "$bin/keldor" )
printf 'bytes sent to the terminal for a whole run with a message: '
( cd "$work/message/node" && KELDOR_DRIVE_C="$work/message" KELDOR_SCREEN="$work/screen.ans" "$bin/keldor" )
wc -c < "$work/screen.ans"
echo
bench/hostile.sh "$build"
