#!/usr/bin/env bash
# Redraws docs/status-bar.png, the picture in the README: runs the demo with
# its screen drawn into a file, reads that file back through libvterm as
# code page 437 ANSI art, and renders the top rows with ansilove.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh test
scripts/setup-deps.sh picture
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target keldor_screen_to_ansi >/dev/null
scripts/demo.sh </dev/null >/dev/null
build/keldor_screen_to_ansi build-demo/screen.ans 3 > build-demo/status-bar.ans
ansilove -q -c 80 -o docs/status-bar.png build-demo/status-bar.ans
echo "docs/status-bar.png redrawn"
