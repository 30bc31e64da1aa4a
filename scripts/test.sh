#!/usr/bin/env bash
# Builds everything from a clean checkout and runs every test: the suite in
# a plain build, the docs check, the Debian package check, nodes of several
# machines on a drive shared over GlusterFS, sshfs and smbnetfs, appendit on
# a MooseFS drive of three clients, the suite again under AddressSanitizer
# and UndefinedBehaviorSanitizer, each fuzz target for KELDOR_FUZZ_SECONDS
# (30) seconds, the whole suite and package check
# again for arm64 and armhf, cross-built and run under QEMU, and the
# Windows build's suite under Wine with its zip, set up as its docs say.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh test
jobs=$(nproc)

passed=0
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" ${ctest_options:-}) | tee "$dir/ctest.log"
  passed=$((passed + $(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log")))
}

echo "== plain build"
run_suite build
echo "== the docs: links, options and door lines"
scripts/check-docs.sh build
passed=$((passed + 1))
echo "== Debian package"
scripts/check-package.sh build
echo "== a drive shared by several machines: GlusterFS mounted three times, sshfs, smbnetfs"
shared_log=$(mktemp)
scripts/shared-drive.sh build | tee "$shared_log"
passed=$((passed + $(grep -c '^ok:' "$shared_log")))
rm -f "$shared_log"
echo "== a MooseFS drive: a master and a chunkserver in a network namespace, three clients"
moosefs_log=$(mktemp)
scripts/moosefs-drive.sh build | tee "$moosefs_log"
passed=$((passed + $(grep -c '^ok:' "$moosefs_log")))
rm -f "$moosefs_log"
echo "== AddressSanitizer and UndefinedBehaviorSanitizer build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-sanitize -DKELDOR_SANITIZE=ON
echo "== fuzz targets (${KELDOR_FUZZ_SECONDS:-30}s each)"
fuzz_log=$(mktemp)
scripts/fuzz.sh "${KELDOR_FUZZ_SECONDS:-30}" | tee "$fuzz_log"
passed=$((passed + $(grep -c 'no finding' "$fuzz_log")))
rm -f "$fuzz_log"
echo "== arm64 and armhf, cross-built, under QEMU's user-mode emulation"
scripts/setup-deps.sh arm
scripts/register-qemu.sh aarch64 arm
for toolchain in aarch64-linux-gnu arm-linux-gnueabihf; do
  dir=build-$toolchain
  run_suite "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/$toolchain.cmake"
  scripts/check-package.sh "$dir"
done
echo "== Windows (64-bit), cross-built with MinGW-w64, under Wine"
scripts/setup-deps.sh windows
export WINEDEBUG=-all
# One Wine server for every test, rather than one started per program.
scripts/wine64.sh wineboot --init >/dev/null 2>&1 || true
wineserver -p || true
# Wine now and then fails to start a program at all: a test that ended at
# once with no output, not even the test runner's first line (2027-01-03,
# once in three runs of this stage; not again in 20 runs of that test alone
# or 5 of the suite). A test that fails is run once more; one that fails
# twice still fails the stage.
ctest_options="--repeat until-pass:2" \
  run_suite build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
scripts/check-zip.sh build-win64
# The door set up word for word as docs/windows.md says, in a prefix of its
# own: mapped drive C:, a band message, and no mapping.
scripts/check-windows-setup.sh build-win64
# The tests that drive Wine's console from here, with the plain build.
cmake -S . -B build -DKELDOR_WINDOWS_STAGE="$(cat build-win64/stage-bin.txt)" >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -R 'WineConsole|stage_install') | tee build/wine-console.log
passed=$((passed + $(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' build/wine-console.log)))
wineserver -k || true
echo "summary: $passed passed, 0 failed"
