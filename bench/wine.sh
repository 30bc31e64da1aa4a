#!/usr/bin/env bash
# The cost of a run of the Windows build under Wine, by hand (not a test),
# against Wine's own floor: a static do-nothing .exe (bench/floor-win32.c)
# started as many times as the run starts programs. With COMSPEC naming the
# keldor-command.exe beside keldor.exe, a plain run is 1 start: keldor.exe
# does the interpreter's work, and the appendit.exe's, in its own process.
# Absolute times under Wine are not Windows times; the ratio is what this
# reports.
# Given an earlier commit, its plain run is timed too, in the same session,
# laid out the same on a drive of its own.
# Usage: bench/wine.sh [earlier-commit]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
scripts/setup-deps.sh windows
build=build-bench-win64
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
  -DKELDOR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
x86_64-w64-mingw32-gcc -O2 -static -o "$build/floor.exe" bench/floor-win32.c
export WINEDEBUG=-all
wineserver -p || true

earlier=${1:-}
work=$(mktemp -d)
trap 'cd /; rm -rf "$work"; wineserver -k || true; [ -z "$earlier" ] || git worktree remove --force "$work/earlier-src" 2>/dev/null || true' EXIT
win() { printf 'Z:%s' "$1" | tr / '\\'; }
wine=$PWD/scripts/wine64.sh
# A demo drive for the programs in $2, at $1. Wine gives every program
# COMSPEC=C:\windows\system32\cmd.exe, whatever it is given: with drive C:
# the demo folder, that is the folder's own, where keldor-command.exe is
# put, as a second name of the one beside keldor.exe, so it is the run's
# own.
source bench/demo-drive.sh
lay_out() {  # $1: drive; $2: build directory
  demo_drive "$1"
  mkdir -p "$1/windows/system32"
  ln "$2/keldor-command.exe" "$1/windows/system32/cmd.exe" ||
    cp "$2/keldor-command.exe" "$1/windows/system32/cmd.exe"
}
# Runs the plain run of the programs in $2 on the drive $1, WINEPATH
# putting appendit.exe on PATH; its backslashes doubled, as hyperfine takes
# a command line apart as a shell would.
run_line() {  # $1: drive; $2: build directory
  echo "env KELDOR_DRIVE_C=$(win "$1") WINEPATH=$(win "$2") $wine $2/keldor.exe" |
    sed 's/\\/\\\\/g'
}
lay_out "$work/c" "$PWD/$build"
rows=(-n "plain run (Windows build, Wine)" "$(run_line "$work/c" "$PWD/$build")"
      -n "floor: 1 start of a static do-nothing .exe" "env $wine $PWD/$build/floor.exe 1")
if [ -n "$earlier" ]; then
  git worktree add --detach -q "$work/earlier-src" "$earlier"
  cmake -S "$work/earlier-src" -B "$work/earlier" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/x86_64-w64-mingw32.cmake" \
    -DKELDOR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$work/earlier" -j "$(nproc)" >/dev/null
  lay_out "$work/earlier-c" "$work/earlier"
  rows+=(-n "plain run, $earlier" "$(run_line "$work/earlier-c" "$work/earlier")")
fi
cd "$work/c/node"
KELDOR_SCREEN=none \
  hyperfine -N --warmup 10 --runs 100 --style basic --export-markdown "$work/table.md" \
    "${rows[@]}" >/dev/null
cat "$work/table.md"
for drive in "$work/c" ${earlier:+"$work/earlier-c"}; do
  [ -s "$drive/tools/tarvine.log" ] || { echo "the runs on $drive wrote no log record" >&2; exit 1; }
done
# What Wine itself prints on a run's standard error, the caller's line
# under a BBS that passes it on, with Wine's debugging channels on their
# defaults, beside what it prints for the floor program: the first start
# of a wineserver prints of its own, so a start comes first.
stderr_bytes() {
  env -u WINEDEBUG KELDOR_DRIVE_C="$(win "$work/c")" WINEPATH="$(win "$bench_dir")" \
    "$wine" "$@" 2>&1 >/dev/null </dev/null | wc -c
}
bench_dir=$repo/$build
stderr_bytes "$bench_dir/floor.exe" 1 >/dev/null
echo "bytes on standard error: $(stderr_bytes "$bench_dir/keldor.exe") from a run," \
  "$(stderr_bytes "$bench_dir/floor.exe" 1) from the floor program"
