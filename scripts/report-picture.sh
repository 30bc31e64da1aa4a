#!/usr/bin/env bash
# Redraws docs/report.png, the picture of keldor-report's HTML page in the
# README: a month of calls from the log generator, the page made by the
# report, and a screenshot of it by headless Chromium. Prints the terminal
# form of the same report too, for the README.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh test
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target keldor-report keldor_log_generator >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c/tools"
build/keldor_log_generator 700 12 7 20 > "$work/c/tools/tarvine.log"
export KELDOR_DRIVE_C=$work/c
build/keldor-report --year 2026 --html "$work/report.html"
sandbox=(); [ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
chromium --headless --disable-gpu --disable-background-networking --no-first-run \
  --disable-component-update --disable-sync --user-data-dir="$work/profile" \
  "${sandbox[@]}" --window-size=1000,1050 --screenshot=docs/report.png \
  "file://$work/report.html" 2>/dev/null
build/keldor-report --year 2026 --sort calls
echo "docs/report.png redrawn"
