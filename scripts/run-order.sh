#!/usr/bin/env bash
# Writes cmake/keldor-run.ld, which lays out together the code a run of
# keldor executes: every input section of code that a plain run and a run
# with a band message execute on the demo drive, in one output section
# ahead of the rest of .text, in the order the runs first reach them.
# A run executes each of those few hundred functions about once, from cold
# caches: side by side they take a few pages of the program where they
# were spread over all of them. Run it again when the run's code has moved
# much; a section it names that a link no longer has is passed over, and
# one it does not name keeps its usual place, so a stale order costs time,
# never a behaviour. Needs perl; x86-64, where scripts/run-trace.c steps
# through a native run (the ARM builds use the same order: the names of
# the C library's files and of our own functions are mostly the same
# there).
# Usage: scripts/run-order.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-order}
[ "$(uname -m)" = x86_64 ] || { echo "x86-64 only (scripts/run-trace.c)" >&2; exit 1; }
cmake -S . -B "$build" -DKELDOR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 8 --target keldor keldor-command appendit >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/run-trace" scripts/run-trace.c
# The link as CMake runs it, once more with a map of where each input
# section went.
( cd "$build" && sh -c "$(cat CMakeFiles/keldor.dir/link.txt) -Wl,-Map,$work/keldor.map" )
source bench/demo-drive.sh
demo_drive "$work/plain" 9999
demo_drive "$work/message" 5
bin="$PWD/$build"
for drive in plain message; do
  ( cd "$work/$drive/node"
    export KELDOR_DRIVE_C="$work/$drive" COMSPEC="$bin/keldor-command" \
      PATH="$bin:$PATH" KELDOR_SCREEN=none
    # The first run makes the lock files; the order is that of the runs
    # after it.
    "$bin/keldor" >/dev/null
    "$work/run-trace" "$work/$drive.trace" "$bin/keldor" >/dev/null )
done
perl - "$work/keldor.map" "$work/plain.trace" "$work/message.trace" \
  > cmake/keldor-run.ld <<'PERL'
use strict;
my ($map, @profiles) = @ARGV;
# The input sections of the code (.text.run and .text): start, size,
# name, file.
open(my $m, '<', $map) or die "$map: $!";
my (@sections, $in_text, $pending);
while (<$m>) {
  if (/^\.text(\.run)?\s/) { $in_text = 1; next }
  next unless $in_text;
  if (/^\.\S/) { $in_text = 0; next }
  if (/^ (\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$/) {
    push @sections, [hex $2, hex $3, $1, $4]; undef $pending;
  } elsif (/^ (\.\S+)$/) {
    $pending = $1;
  } elsif (defined $pending && /^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$/) {
    push @sections, [hex $1, hex $2, $pending, $3]; undef $pending;
  }
}
@sections = sort { $a->[0] <=> $b->[0] } grep { $_->[1] > 0 } @sections;
# The sections that hold an instruction the runs executed, in the order
# the runs reach them.
my (%seen, @order);
for my $profile (@profiles) {
  open(my $p, '<', $profile) or die "$profile: $!";
  while (<$p>) {
    next unless /^([0-9a-f]+)$/;
    my $at = hex $1;
    my ($lo, $hi) = (0, $#sections);
    while ($lo < $hi) {
      my $mid = ($lo + $hi + 1) >> 1;
      if ($sections[$mid][0] <= $at) { $lo = $mid } else { $hi = $mid - 1 }
    }
    my $s = $sections[$lo];
    next unless $s->[0] <= $at && $at < $s->[0] + $s->[1];
    push @order, $lo unless $seen{$lo}++;
  }
}
# A section of our own or of an inline function is named by its section
# name, which -ffunction-sections makes the function's; one of a library's
# members by the member's name (the C library's code is a .text a file).
my (%pattern_seen, @patterns);
for my $i (@order) {
  my (undef, undef, $name, $file) = @{$sections[$i]};
  my $pattern;
  if ($file =~ m{([^/]+)\.a\(([^)]+)\)$}) {
    my ($archive, $member) = ($1, $2);
    next if $archive eq 'libkeldor_core' && $name eq '.text';
    $archive =~ s/-[0-9.]+$/*/;    # libm-2.36.a: any version
    $pattern = $archive eq 'libkeldor_core' ? "*($name)" : "*$archive.a:$member($name)";
  } elsif ($file =~ m{\.cpp\.o$}) {
    next if $name eq '.text';
    $pattern = "*($name)";
  } else {
    (my $base = $file) =~ s{.*/}{};
    $pattern = "*$base($name)";
  }
  push @patterns, $pattern unless $pattern_seen{$pattern}++;
}
print "/* The code a run executes, in the order it first reaches it, ahead of\n";
print "   the rest of .text (GNU ld; written by scripts/run-order.sh). */\n";
print "SECTIONS\n{\n  .text.run :\n  {\n";
print "    $_\n" for @patterns;
print "  }\n}\nINSERT BEFORE .text;\n";
PERL
echo "cmake/keldor-run.ld: $(grep -c '^    \*' cmake/keldor-run.ld) sections"
