#!/usr/bin/env bash
# Writes cmake/keldor-run.ld, which lays out together the code a run
# executes: every input section of code that a plain run of keldor, a run
# with a band message and a plain run through keldor-door (which does the
# run in its own process) execute on the demo drive, in one output section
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
cmake --build "$build" -j 8 --target keldor keldor-door keldor-command appendit \
  >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/run-trace" scripts/run-trace.c
# Each program's link as CMake runs it, once more with a map of where each
# input section went.
for program in keldor keldor-door; do
  ( cd "$build" && sh -c "$(cat "CMakeFiles/$program.dir/link.txt") -Wl,-Map,$work/$program.map" )
done
source bench/demo-drive.sh
demo_drive "$work/plain" 9999
demo_drive "$work/message" 5
demo_door_drive "$work/door"
bin="$PWD/$build"
# Traces one run, in that drive's node directory: the first run makes the
# lock files; the order is that of the runs after it.
trace_run() {  # $1: drive; the command follows
  local drive=$1
  shift
  ( cd "$work/$drive/node"
    export KELDOR_DRIVE_C="$work/$drive" COMSPEC="$bin/keldor-command" \
      PATH="$bin:$PATH" KELDOR_SCREEN=none
    "$@" >/dev/null
    "$work/run-trace" "$work/$drive.trace" "$@" >/dev/null )
}
trace_run plain "$bin/keldor"
trace_run message "$bin/keldor"
trace_run door "$bin/keldor-door" --drop-dir "$work/door/node" --drive-c "$work/door"
perl - "$work/keldor.map" "$work/plain.trace" "$work/message.trace" -- \
  "$work/keldor-door.map" "$work/door.trace" > cmake/keldor-run.ld <<'PERL'
use strict;
# Returns the input sections of a program's code (.text.run and .text), in
# the order of their addresses: start, size, name, file.
sub sections_of {
  my ($map) = @_;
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
  return sort { $a->[0] <=> $b->[0] } grep { $_->[1] > 0 } @sections;
}
# Returns the sections of `sections` that hold an instruction the traces
# list, in the order the runs reach them.
sub reached {
  my ($sections, @traces) = @_;
  my (%seen, @reached);
  for my $trace (@traces) {
    open(my $t, '<', $trace) or die "$trace: $!";
    while (<$t>) {
      next unless /^([0-9a-f]+)$/;
      my $at = hex $1;
      my ($lo, $hi) = (0, $#$sections);
      while ($lo < $hi) {
        my $mid = ($lo + $hi + 1) >> 1;
        if ($sections->[$mid][0] <= $at) { $lo = $mid } else { $hi = $mid - 1 }
      }
      my $s = $sections->[$lo];
      next unless $s->[0] <= $at && $at < $s->[0] + $s->[1];
      push @reached, $s unless $seen{$lo}++;
    }
  }
  return @reached;
}
# Each program: its map, then its traces; programs apart by "--".
my @order;
my @args = @ARGV;
while (@args) {
  my @group;
  push @group, shift @args while @args && $args[0] ne '--';
  shift @args;
  my ($map, @traces) = @group;
  my @sections = sections_of($map);
  push @order, reached(\@sections, @traces);
}
# A section of our own or of an inline function is named by its section
# name, which -ffunction-sections makes the function's; one of a library's
# members by the member's name (the C library's code is a .text a file).
my (%pattern_seen, @patterns);
for my $section (@order) {
  my (undef, undef, $name, $file) = @$section;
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
