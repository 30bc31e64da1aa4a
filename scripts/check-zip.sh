#!/usr/bin/env bash
# Builds the Windows zip from a Windows build folder, unpacks it into a
# scratch folder, checks that it and each program's --version name the
# build, and runs the door from there under Wine on a drive that does not
# exist yet, as a sysop would after unpacking it.
# Usage: scripts/check-zip.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win64}
rm -f "$build"/keldor_*_win64.zip
(cd "$build" && cpack -G ZIP >/dev/null)
zip=$(ls "$build"/keldor_*_win64.zip)
echo "package: $zip"
# The zip is named for the build the changelog's top entry says it is.
version=$(sed -n '1s/^keldor (\([^)]*\)).*/\1/p' packaging/changelog)
[ "$zip" = "$build/keldor_${version}_win64.zip" ] ||
  { echo "the zip is not named for the build $version" >&2; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
# Its programs lie in the folder it is unpacked into.
folder=$root/KELDOR
unzip -q "$zip" -d "$folder"
for name in keldor.exe keldor-door.exe keldor-check.exe keldor-command.exe appendit.exe \
            keldor-report.exe keldor.txt keldor-door.txt keldor-check.txt keldor-command.txt \
            appendit.txt keldor-report.txt \
            README.md Tarvine.CFG.sample copyright changelog \
            $(grep -o '](docs/[a-z-]*[.][a-z]*)' README.md | sed 's/](\(.*\))/\1/' | sort -u); do
  [ -e "$folder/$name" ] || { echo "missing from the zip: $name" >&2; exit 1; }
done
for page in $(sed -n 's/.*](\([a-z-]*[.]png\)).*/\1/p' docs/*.md | sort -u); do
  [ -e "$folder/docs/$page" ] || { echo "missing from the zip: docs/$page, which a page links" >&2; exit 1; }
done
grep -q "^NAME" "$folder/keldor-door.txt" || { echo "keldor-door.txt is not the manual page" >&2; exit 1; }
for exe in "$folder"/*.exe; do
  file "$exe" | grep -q "PE32+ executable" || { echo "$exe is not a 64-bit Windows program" >&2; exit 1; }
done
win() { printf 'Z:%s' "$1" | tr / '\\'; }
# keldor itself reads no command line.
for program in keldor-door keldor-check keldor-command appendit keldor-report; do
  shown=$(WINEDEBUG=-all scripts/wine64.sh "$(win "$folder/$program.exe")" --version | tr -d '\r')
  [ "$shown" = "$program 1.04c (package $version)" ] ||
    { echo "$program.exe --version says \"$shown\", not the build $version" >&2; exit 1; }
done
# A first call with an LF-only door.sys, as a Linux tool would leave it.
mkdir -p "$root/node1"
bash scripts/sample-door-sys.sh | tr -d '\r' > "$root/node1/door.sys"
WINEDEBUG=-all scripts/wine64.sh "$(win "$folder/keldor-door.exe")" --drop-dir "$(win "$root/node1")" \
  --drive-c "$(win "$root/c")" --log "$(win "$root/notes.log")" \
  --screen "$(win "$root/screen.ans")" > "$root/output.txt"
[ ! -s "$root/output.txt" ] || { echo "the door wrote on its standard output" >&2; exit 1; }
grep -q "JOHN Q. PUBLIC,  From: SPRINGFIELD, IL" "$root/c/tools/tarvine.log" ||
  { echo "the door from the zip wrote no log record" >&2; exit 1; }
grep -q "Ratio:" "$root/screen.ans" || { echo "the door from the zip drew no bar" >&2; exit 1; }
echo "zip check: contents, the build named, manual pages as text, and the demo run under Wine are good"
