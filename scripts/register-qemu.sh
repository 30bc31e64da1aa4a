#!/usr/bin/env bash
# Registers Debian's qemu-user-static with the kernel's binfmt_misc for the
# ARM programs the cross builds make, when it is not registered yet, so that
# ARM programs (and the ARM programs they start) run as any other. Needs root
# (or sudo) the first time; prints what it did.
# Usage: scripts/register-qemu.sh aarch64 arm
set -euo pipefail
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
misc=/proc/sys/fs/binfmt_misc
if [ ! -e "$misc/register" ]; then
  "${sudo[@]}" mount -t binfmt_misc binfmt_misc "$misc"
fi
for arch in "$@"; do
  entry="$misc/qemu-$arch"
  if [ -e "$entry" ] && grep -q '^enabled' "$entry"; then
    continue
  fi
  spec=/usr/share/binfmts/qemu-$arch
  [ -r "$spec" ] || { echo "no $spec: is qemu-user-static installed?" >&2; exit 1; }
  field() { sed -n "s/^$1 //p" "$spec"; }
  # F: the interpreter is opened now, so it serves in any mount namespace;
  # P: argv[0] reaches the program as it was given.
  line=":qemu-$arch:M:$(field offset):$(field magic):$(field mask):$(field interpreter):PF"
  [ -e "$entry" ] && echo -1 | "${sudo[@]}" tee "$entry" >/dev/null
  echo "$line" | "${sudo[@]}" tee "$misc/register" >/dev/null
  echo "registered qemu-$arch with binfmt_misc"
done
