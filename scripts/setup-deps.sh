#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Usage: scripts/setup-deps.sh [build|test|arm|windows|fuzz|package|picture|shared|moosefs]
#   build: the native build; test: also what the tests and the package
#   check need; arm: the arm64 and armhf cross builds and their tests under
#   QEMU (Debian's cross compilers, qemu-user-static, and the test
#   libraries of both architectures through multiarch); windows: the
#   MinGW-w64 cross build, GoogleTest's source for it, Wine to run it, and
#   groff for the manual pages as text; fuzz: clang and its sanitizer and
#   libFuzzer runtimes; package: the package check's tools; picture:
#   ansilove, for the README's picture; shared: GlusterFS's server and
#   client, sshfs and an SSH server, Samba and smbnetfs, Ceph's mon, mgr,
#   OSD, MDS and ceph-fuse, for a drive shared by several machines;
#   moosefs: MooseFS's master, chunkserver and client, and ip for their
#   network namespace.
set -euo pipefail
mode=${1:-test}
packages=(cmake make g++ pkg-config)
foreign=()
case "$mode" in
  test)
    # dpkg-dev and file make the .deb (its dependency scan), man-db checks
    # the manual pages, lintian the package, piuparts (with debootstrap)
    # installs and purges it in a fresh chroot, Chromium shows the report's
    # page as a browser does.
    packages+=(libgtest-dev libvterm-dev dpkg-dev file man-db lintian piuparts
               debootstrap chromium) ;;
  arm)
    packages=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user-static)
    foreign=(arm64 armhf)
    for arch in "${foreign[@]}"; do
      packages+=("libgtest-dev:$arch" "libvterm-dev:$arch" "libstdc++6:$arch")
    done ;;
  windows)
    packages=(g++-mingw-w64-x86-64 googletest wine wine64 groff-base zip) ;;
  fuzz)
    packages=(clang libclang-rt-dev) ;;
  package)
    packages=(dpkg-dev file man-db lintian piuparts debootstrap) ;;
  picture)
    packages=(ansilove) ;;
  shared)
    packages=(glusterfs-server glusterfs-client sshfs openssh-server openssh-client
              samba smbnetfs ceph-mon ceph-mgr ceph-osd ceph-mds ceph-fuse
              uuid-runtime iproute2) ;;
  moosefs)
    packages=(moosefs-master moosefs-chunkserver moosefs-client iproute2) ;;
esac
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# Runs a package command as root, waiting while another apt-get or dpkg
# holds the package manager's locks (a new machine's first-boot upgrades
# do), for at most ten minutes, and saying so.
as_root_when_unlocked() {
  local give_up=$((SECONDS + 600)) next_word=0 errors
  errors=$(mktemp)
  until "${sudo[@]}" "$@" 2>"$errors"; do
    if ! grep -qiE 'could not get lock|unable to lock|frontend lock|is locked by another' "$errors" ||
       [ $SECONDS -ge $give_up ]; then
      cat "$errors" >&2
      rm -f "$errors"
      return 1
    fi
    if [ $SECONDS -ge $next_word ]; then
      echo "Waiting for the package manager, which another program holds" \
           "($(grep -m1 -iE 'lock' "$errors" | sed 's/^E: //'));" \
           "giving up in $((give_up - SECONDS)) s" >&2
      next_word=$((SECONDS + 60))
    fi
    sleep 5
  done
  cat "$errors" >&2
  rm -f "$errors"
}

added=0
for arch in "${foreign[@]}"; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    as_root_when_unlocked dpkg --add-architecture "$arch"
    added=1
  fi
done
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && [ $added -eq 0 ] && exit 0
[ ${#missing[@]} -eq 0 ] || echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
as_root_when_unlocked apt-get update -qq
# Only what is named and what it depends on: recommends would bring in
# desktop and printer tools with Chromium, and wine32 of any architecture
# with wine64 (an armhf one under multiarch).
[ ${#missing[@]} -eq 0 ] ||
  as_root_when_unlocked apt-get install -y -q --no-install-recommends "${missing[@]}" |
    { grep -E '^(Need to get|After this operation)' || true; }
