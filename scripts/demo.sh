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
if [ -t 1 ]; then
  clear
  (cd "$drive/node1" && "$top/build-demo/keldor")
  # The run leaves its cursor on row 2, as DOS did; step below the picture.
  printf '\033[26;1H'
else
  export KELDOR_SCREEN="$top/build-demo/screen.ans"
  (cd "$drive/node1" && "$top/build-demo/keldor")
  echo "The screen was drawn into $KELDOR_SCREEN (show it with: cat $KELDOR_SCREEN)"
fi
echo "Demo drive C: is $drive"
echo "  transfer log:  $drive/tools/tarvine.log"
echo "  settings file: $drive/SF/WORK/Tarvine.CFG (written with the defaults)"
