#!/bin/sh
# Runs a Windows program under Wine's 64-bit loader: wine64.sh PROGRAM ARGS.
# Debian's /usr/bin/wine prefers the 32-bit loader whenever a wine32 of any
# architecture is installed; with armhf enabled for the ARM builds that can
# be wine32:armhf, which then runs every start under QEMU and cannot speak
# to the 64-bit wineserver. The programs here are all 64-bit.
loader=/usr/lib/wine/wine64
[ -x "$loader" ] || loader=$(command -v wine64) || {
  echo "wine64.sh: Wine's 64-bit loader is not installed (scripts/setup-deps.sh windows)" >&2
  exit 127
}
WINELOADER=$loader
WINEDEBUG=${WINEDEBUG:-fixme-all}
export WINELOADER WINEDEBUG
exec "$loader" "$@"
