#!/usr/bin/env bash
# The cost of a run, by hand (not a test). Measures on a demo drive with
# hyperfine: a plain run, a run that sends one band message, runs through
# keldor-door, and beside each the floor: as many starts of a do-nothing
# program as the run makes program starts (one, through the door too),
# and in every session bench/least-run.c, a run's file work alone; each
# row's median is then given as a ratio to least-run's (beside the band
# message's run, least-run doing that message's work too). Then the counts
# that do not depend on the machine's load, for a plain run, a run with a
# message, a run through keldor-door and least-run (alone and with the
# message's work): system calls (strace -f -c), instructions (callgrind),
# page faults and peak memory (/usr/bin/time -v); the bytes sent to the
# terminal, and the hostile drop files (bench/hostile.sh).
# Given an earlier commit, its plain run is timed too, in the same
# hyperfine session, beside this one's.
# Usage: bench/run.sh [build-dir] [earlier-commit]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
earlier=${2:-}
for tool in hyperfine jq strace valgrind; do
  command -v $tool >/dev/null || { echo "needs $tool (apt-get install $tool)" >&2; exit 1; }
done
cmake -S . -B "$build" -DKELDOR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
cc -O2 -o "$build/floor" bench/floor.c
cc -O2 -static -o "$build/least-run" bench/least-run.c

work=$(mktemp -d)
trap 'rm -rf "$work"; [ -z "$earlier" ] || git worktree remove --force "$work/earlier-src" 2>/dev/null || true' EXIT
if [ -n "$earlier" ]; then
  git worktree add --detach -q "$work/earlier-src" "$earlier"
  cmake -S "$work/earlier-src" -B "$work/earlier" -DKELDOR_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$work/earlier" -j "$(nproc)" >/dev/null
fi
source bench/demo-drive.sh
demo_drive "$work/plain" 9999
demo_drive "$work/message" 5
# Through keldor-door: the node's own drop file, settings line 1 ".", and
# for the conversion row a lower-case, LF-only door.sys put back before each
# run.
demo_door_drive "$work/door"
demo_drive "$work/lf" 9999
sed -i '1s/.*/.\r/' "$work/lf/SF/WORK/Tarvine.CFG"
bash scripts/sample-door-sys.sh | tr -d '\r' > "$work/lf-door.sys"
bin="$PWD/$build"
export COMSPEC="$bin/keldor-command" PATH="$bin:$PATH" KELDOR_SCREEN=none

# Times one kind of run beside its floor, in that drive's node directory.
# A run of keldor is one program start: with COMSPEC naming the
# keldor-command beside it, it does the interpreter's work on DEL and on
# the appendit beside it in its own process. The floor is one start of
# /bin/true, whose dynamic loading costs about what keldor's whole work may.
# More hyperfine commands may follow the drive: they are timed last, after
# least-run, which so follows /bin/true in every session.
bench_pair() {  # $1: name; $2: drive
  local name=$1 drive=$2
  shift 2
  ( cd "$work/$drive/node" && KELDOR_DRIVE_C="$work/$drive" \
      hyperfine -N --warmup 20 --runs 300 --style basic --export-markdown "$work/$drive.md" \
        --export-json "$work/$drive.json" \
        -n "$name" "$bin/keldor" -n "floor: 1 start of /bin/true" /bin/true \
        -n "$least" "$bin/least-run $work/least" "$@" >/dev/null )
  tail -n +3 "$work/$drive.md"
  against_least "$drive"
}

# Each median of a session as a ratio to least-run's median in it, with
# the first and third quartiles as the spread (hyperfine's relative column
# is against the fastest, and its ± against the mean).
least="least-run: a run's file work alone"
ratios=()
against_least() {  # $1: the session's name
  ratios+=("$(jq -r --arg least "$least" '
    def q(p): (.times | sort) as $t | $t[(($t | length) - 1) * p | floor];
    def two: (. * 100 | round) as $c
      | "\($c / 100 | floor).\($c % 100 | tostring | if length < 2 then "0" + . else . end)";
    (.results[] | select(.command == $least) | .median) as $m
    | .results[] | select(.command != $least)
    | "| \(.command) | \(.median * 1e6 | round) µs | \(.median / $m | two) | \(q(0.25) / $m | two)–\(q(0.75) / $m | two) |"
  ' "$work/$1.json")")
}

echo "| Command | Mean [ms] | Min [ms] | Max [ms] | Relative |"
echo "|:---|---:|---:|---:|---:|"
# In every session, the least a run's work can cost: bench/least-run.c
# does only what every run must do to its files, static as keldor is.
demo_drive "$work/least" 9999
bench_pair "plain run" plain
if [ -n "$earlier" ]; then
  # Each with its own programs throughout (keldor, interpreter, appendit),
  # on drives of the same layout, both through env(1) so that each pays the
  # same one exec more.
  demo_drive "$work/earlier-drive" 9999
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
# Beside it, least-run doing a band message's file work too: the least
# that run's own work can cost.
bench_pair "run with one band message" message \
  -n "least-run with a band message's work" "$bin/least-run $work/least message"

# keldor-door readies the node and does keldor's run in its own process:
# one program start, against one start of a do-nothing program as dynamic
# as /bin/true. The last row has the programs installed as a package puts
# them, among as many others as /usr/bin holds, and the search path a BBS
# gives: finding appendit there must not cost a listing of that directory.
door_pair() {  # $1: name; $2: drive; $3: programs; extra hyperfine options follow
  local name=$1 drive=$2 programs=$3
  shift 3
  hyperfine -N --warmup 20 --runs 300 --style basic --export-markdown "$work/$drive.md" \
    --export-json "$work/$drive.json" "$@" \
    -n "$name" "$programs/keldor-door --drop-dir $work/$drive/node --drive-c $work/$drive" \
    -n "floor: 1 process start" "$bin/floor 1" \
    -n "$least" "$bin/least-run $work/least" >/dev/null
  tail -n +3 "$work/$drive.md"
  against_least "$drive"
}
door_pair "plain run through keldor-door" door "$bin"
door_pair "through keldor-door, converting an LF-only door.sys" lf "$bin" \
  --prepare "cp $work/lf-door.sys $work/lf/node/door.sys"
mkdir -p "$work/installed/bin"
( cd "$work/installed/bin" && for name in $(ls /usr/bin); do : > "$name"; done )
cp "$bin"/{keldor,keldor-door,keldor-command,appendit} "$work/installed/bin/"
demo_door_drive "$work/installed-drive"
PATH=/usr/local/bin:/usr/bin:/bin door_pair \
  "through keldor-door installed among $(ls /usr/bin | wc -l) programs" \
  installed-drive "$work/installed/bin"

echo
echo "| Median against least-run's | Median | Ratio | Quartiles |"
echo "|:---|---:|---:|---:|"
printf '%s\n' "${ratios[@]}"

# Counts of one run each, which do not depend on the machine's load.
echo
echo "| One run | System calls | Instructions | Page faults | Peak memory |"
echo "|:---|---:|---:|---:|---:|"
count_run() {  # $1: name; $2: drive to run in; the command follows
  local name=$1 drive=$2
  shift 2
  ( cd "$work/$drive/node" && export KELDOR_DRIVE_C="$work/$drive"
    strace -f -c -o "$work/strace" "$@" >/dev/null
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" \
      >/dev/null 2>"$work/callgrind"
    /usr/bin/time -v -o "$work/time" "$@" >/dev/null
    calls=$(awk '$NF == "total" { print $4 }' "$work/strace")
    instructions=$(sed -n 's/.*Collected : //p' "$work/callgrind")
    faults=$(awk -F': ' '/page faults/ { n += $2 } END { print n }' "$work/time")
    peak=$(awk -F': ' '/Maximum resident/ { print $2 }' "$work/time")
    echo "| $name | $calls | $instructions | $faults | $peak KiB |" )
}
count_run "plain run" plain "$bin/keldor"
count_run "run with one band message" message "$bin/keldor"
count_run "plain run through keldor-door" door "$bin/keldor-door" \
  --drop-dir "$work/door/node" --drive-c "$work/door"
count_run "least-run" least "$bin/least-run" "$work/least"
count_run "least-run with a band message's work" least "$bin/least-run" "$work/least" message
printf 'bytes sent to the terminal for a whole run with a message: '
( cd "$work/message/node" && KELDOR_DRIVE_C="$work/message" KELDOR_SCREEN="$work/screen.ans" "$bin/keldor" )
wc -c < "$work/screen.ans"
echo
bench/hostile.sh "$build"
