#!/usr/bin/env bash
# Builds keldor and its tools, lays out a demo drive C: with a sample
# caller's DOOR.SYS, and runs one pass so you see the status bar.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
scripts/setup-deps.sh build
cmake -S . -B build-demo -DKELDOR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-demo -j "$(nproc)" >/dev/null

drive="$top/build-demo/drive_c"
rm -rf "$drive"
mkdir -p "$drive/SF/WORK" "$drive/trash" "$drive/tools" "$drive/node1"
"$top/scripts/sample-door-sys.sh" > "$drive/SF/DOOR.SYS"

export KELDOR_DRIVE_C="$drive"
export COMSPEC="$top/build-demo/keldor-command"
export PATH="$top/build-demo:$PATH"
closing="Demo drive C: is $drive
  transfer log:  $drive/tools/tarvine.log
  settings file: $drive/SF/WORK/Tarvine.CFG (written with the defaults)"
if [ -t 1 ]; then
  clear
  (cd "$drive/node1" && "$top/build-demo/keldor")
  # The run leaves its cursor on row 2, as DOS did. The closing lines go
  # below the 25 rows of the picture when the terminal has room for them
  # and the prompt, else over its empty bottom rows, so that nothing
  # scrolls the bar off the top.
  rows=$(tput lines 2>/dev/null || echo 25)
  cols=$(tput cols 2>/dev/null || echo 80)
  needed=$(printf '%s\n' "$closing" |
    awk -v cols="$cols" '{ n += int((length($0) + cols - 1) / cols) } END { print n }')
  row=$((rows - needed))
  [ "$row" -le 25 ] || row=26
  [ "$row" -ge 3 ] || row=3
  printf '\033[%d;1H' "$row"
else
  export KELDOR_SCREEN="$top/build-demo/screen.ans"
  (cd "$drive/node1" && "$top/build-demo/keldor")
  echo "The screen was drawn into $KELDOR_SCREEN (show it with: cat $KELDOR_SCREEN)"
fi
printf '%s\n' "$closing"
