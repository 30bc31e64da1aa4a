#!/usr/bin/env bash
# The cost of a run of the Windows build under Wine, by hand (not a test),
# against Wine's own floor: a static do-nothing .exe (bench/floor-win32.c)
# started as many times as the run starts programs. A plain run is 3
# starts: keldor.exe and the interpreter twice, which does the work of the
# appendit.exe beside it itself. Absolute times under
# Wine are not Windows times; the ratio is what this reports.
# Usage: bench/wine.sh
set -euo pipefail
cd "$(dirname "$0")/.."
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
scripts/setup-deps.sh windows
build=build-bench-win64
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
  -DKELDOR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
x86_64-w64-mingw32-gcc -O2 -static -o "$build/floor.exe" bench/floor-win32.c
export WINEDEBUG=-all
wineserver -p || true

work=$(mktemp -d)
trap 'cd /; rm -rf "$work"; wineserver -k || true' EXIT
mkdir -p "$work/c/SF/WORK" "$work/c/trash" "$work/c/tools" "$work/c/node"
bash scripts/sample-door-sys.sh > "$work/c/SF/DOOR.SYS"
printf '%s\r\n' 'C:\SF' 50 L 9999 'Good ratio' 9999 c 9999 s 'C:\SFEXTRAN.LST' \
  > "$work/c/SF/WORK/Tarvine.CFG"
win() { printf 'Z:%s' "$1" | tr / '\\'; }
bin=$(win "$PWD/$build")
# Wine gives every program COMSPEC=C:\windows\system32\cmd.exe, whatever
# it is given: with drive C: the demo folder, that is the folder's own,
# where keldor-command.exe is put; WINEPATH puts appendit.exe on PATH.
mkdir -p "$work/c/windows/system32"
cp "$build/keldor-command.exe" "$work/c/windows/system32/cmd.exe"
bench_dir=$PWD/$build
wine=$PWD/scripts/wine64.sh
cd "$work/c/node"
KELDOR_DRIVE_C=$(win "$work/c") KELDOR_SCREEN=none WINEPATH=$bin \
  hyperfine -N --warmup 10 --runs 100 --style basic --export-markdown "$work/table.md" \
    -n "plain run (Windows build, Wine)" "$wine $bench_dir/keldor.exe" \
    -n "floor: 3 starts of a static do-nothing .exe" "$wine $bench_dir/floor.exe 3" \
    >/dev/null
cat "$work/table.md"
[ -s "$work/c/tools/tarvine.log" ] || { echo "the runs wrote no log record" >&2; exit 1; }
