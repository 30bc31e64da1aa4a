#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a scratch
# root, and runs the door from there on a demo drive, as a sysop would after
# installing it. Also renders each manual page with man -l, and has
# piuparts install and purge it.
# Usage: scripts/check-package.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scripts/setup-deps.sh package
rm -f "$build"/keldor_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/keldor_*.deb | head -1)
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Depends
# The version names the build: the changelog's top entry, which dpkg orders
# above every entry before it, 1.04c (the build before there were releases
# of ours) among them, so installing it over an older build is an upgrade.
version=$(dpkg-deb --field "$deb" Version)
versions=$(sed -n 's/^keldor (\([^)]*\)).*/\1/p' packaging/changelog)
[ "$version" = "$(head -n 1 <<<"$versions")" ] ||
  { echo "the package's version $version is not the changelog's top entry" >&2; exit 1; }
for older in $(tail -n +2 <<<"$versions"); do
  dpkg --compare-versions "$version" gt "$older" ||
    { echo "dpkg does not order $version above the earlier $older" >&2; exit 1; }
done

# Debian's own checker: no error and no warning.
if ! findings=$(lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1); then
  echo "$findings" >&2
  echo "lintian finds errors or warnings in $deb" >&2
  exit 1
fi

# Debian's install, purge and install-remove-install test, in a minimal
# chroot of this machine's release made from its package mirror: for the
# build machine's own architecture (another's would run emulated
# throughout). About half a minute, most of it making the chroot.
if [ "$(dpkg-deb --field "$deb" Architecture)" = "$(dpkg --print-architecture)" ]; then
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  # The mirror as either form of apt's list names it (a machine made by
  # debootstrap or mmdebstrap has only the one-line sources.list), or none.
  mirror=$(sed -n -e 's/^URIs: *\([^ ]*\).*/\1/p' \
             -e 's/^deb \(\[[^]]*\] \)\{0,1\}\([a-z]*:[^ ]*\) .*/\2/p' \
             /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list 2>/dev/null |
           head -n 1 || true)
  piuparts_log=$(mktemp)
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)  # it makes and enters a chroot
  if ! "${sudo[@]}" piuparts -d "$codename" -m "${mirror:-http://deb.debian.org/debian}" --no-upgrade-test \
       --install-remove-install "$deb" >"$piuparts_log" 2>&1; then
    tail -n 40 "$piuparts_log" >&2
    rm -f "$piuparts_log"
    echo "piuparts finds faults in $deb" >&2
    exit 1
  fi
  grep 'PASS:' "$piuparts_log" | sed 's/^[0-9.ms]* INFO: /piuparts: /'
  rm -f "$piuparts_log"
else
  echo "piuparts: skipped for $(dpkg-deb --field "$deb" Architecture), which this machine would emulate"
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
# keldor itself reads no command line.
for program in keldor-command appendit keldor-door keldor-check keldor-report; do
  [ "$("$root/usr/bin/$program" --version)" = "$program 1.04c (package $version)" ] ||
    { echo "$program --version does not name the build $version" >&2; exit 1; }
done
for path in usr/bin/keldor usr/bin/keldor-command usr/bin/appendit usr/bin/keldor-door \
            usr/bin/keldor-check usr/bin/keldor-report usr/share/man/man1/keldor.1.gz \
            usr/share/man/man1/keldor-report.1.gz \
            usr/share/man/man1/keldor-command.1.gz usr/share/man/man1/appendit.1.gz \
            usr/share/man/man1/keldor-door.1.gz usr/share/man/man1/keldor-check.1.gz \
            usr/share/doc/keldor/README.md usr/share/doc/keldor/Tarvine.CFG.sample \
            usr/share/doc/keldor/copyright \
            usr/share/doc/keldor/changelog.gz usr/share/lintian/overrides/keldor; do
  [ -e "$root/$path" ] || { echo "missing from the package: $path" >&2; exit 1; }
done
# Every page the README links to is in the package beside it.
for page in $(grep -o '](docs/[a-z-]*[.][a-z]*)' README.md | sed 's/](\(.*\))/\1/' | sort -u) \
            $(sed -n 's/.*](\([a-z-]*[.]png\)).*/docs\/\1/p' docs/*.md | sort -u); do
  [ -e "$root/usr/share/doc/keldor/$page" ] ||
    { echo "missing from the package: usr/share/doc/keldor/$page" >&2; exit 1; }
done
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(man --warnings=all -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page: $warnings" >&2; exit 1; }
  man -l "$page" 2>/dev/null | grep -q NAME || { echo "$page does not render" >&2; exit 1; }
done

# The demo, from the unpacked package, as a first call under a BBS that
# writes a lower-case, LF-only door.sys, on a drive C: that does not exist
# yet: the door makes its directories, writes the settings file (first line
# ".") and converts the drop file.
drive="$root/drive_c"
mkdir -p "$root/node1"
bash scripts/sample-door-sys.sh | tr -d '\r' > "$root/node1/door.sys"
door=(env -i HOME="$root" PATH=/usr/bin:/bin "$root/usr/bin/keldor-door" --config none
      --drop-dir "$root/node1" --drive-c "$drive" --log "$root/notes.log")
"${door[@]}" --screen "$root/screen.ans"
"${door[@]}" --check >/dev/null ||
  { echo "keldor-door --check finds the demo set-up failing" >&2; exit 1; }
grep -q "JOHN Q. PUBLIC,  From: SPRINGFIELD, IL" "$drive/tools/tarvine.log" ||
  { echo "the packaged door wrote no log record" >&2; exit 1; }
[ "$(head -n 1 "$drive/SF/WORK/Tarvine.CFG")" = $'.\r' ] ||
  { echo "the packaged door wrote no first-run settings" >&2; exit 1; }
grep -q "Ratio:" "$root/screen.ans" || { echo "the packaged door drew no bar" >&2; exit 1; }
KELDOR_DRIVE_C=$drive "$root/usr/bin/keldor-report" --csv | grep -q '^JOHN Q. PUBLIC,"SPRINGFIELD, IL",1,' ||
  { echo "the packaged keldor-report does not read the demo's log" >&2; exit 1; }
[ ! -e "$drive/trash/tmp.tmp" ] || { echo "scratch file left behind" >&2; exit 1; }
echo "package check: lintian, piuparts, installed files, manual pages and the demo run are good"
