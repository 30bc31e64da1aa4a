#!/usr/bin/env bash
# Checks the docs against the tree and the built programs: every relative
# link in README.md, CONTRIBUTING.md, docs/ and the manual pages leads to a
# file (and a heading) that is there; every option in a manual page's
# SYNOPSIS, and every option a door line in the docs gives, is one the
# program's --help lists; every door line given for a BBS fits that BBS's
# field.
# Usage: scripts/check-docs.sh BUILD_DIR (where keldor-door and
# keldor-report were built). Prints "ok: ..." or each fault, exit 1.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/check-docs.sh BUILD_DIR}
# perl-base is on every Debian system, so nothing is installed for this.
exec perl -CSD -w - "$build" <<'PERL'
use strict;

# The field each BBS gives the door's line, in characters: mbsetup's
# Optional data, SCFG's Command Line, a doors.ini line.
my %field = (MBSE => 64, Synchronet => 100, Magicka => 199);
my $bbs_names = qr/(Synchronet|MBSE|Magicka|WWIV|ENiGMA|Envy|Mystic|ViSiON|Renegade)/;

my $build = shift;
my $faults = 0;
my %count = (links => 0, options => 0, lines => 0);
sub fault { print STDERR "check-docs: $_[0]\n"; $faults++; }

sub slurp {
  my ($path) = @_;
  open(my $file, '<:encoding(UTF-8)', $path) or return undef;
  local $/;
  my $text = <$file>;
  close $file;
  return $text;
}

sub dir_of { my ($path) = @_; return $path =~ m{^(.*)/} ? $1 : '.'; }

# A heading's anchor as GitHub makes it: lower case, punctuation dropped,
# spaces as hyphens.
sub anchor_of {
  my ($heading) = @_;
  $heading = lc $heading;
  $heading =~ s/[^\p{L}\p{Nd}_\- ]//g;
  $heading =~ s/ /-/g;
  return $heading;
}

my %anchors;
sub anchors {
  my ($path) = @_;
  unless ($anchors{$path}) {
    my %set;
    for (split /\n/, slurp($path) // '') {
      $set{anchor_of($1)} = 1 if /^#{1,6} +(.*?) *$/;
    }
    $anchors{$path} = \%set;
  }
  return $anchors{$path};
}

# The options a program's --help lists.
my %help;
sub help_options {
  my ($program) = @_;
  unless ($help{$program}) {
    my $text = qx{"$build/$program" --help 2>&1};
    fault("$build/$program --help printed nothing") if $text eq '';
    my %set = map { $_ => 1 } $text =~ /(--[a-z0-9][a-z0-9-]*)/g;
    $help{$program} = \%set;
  }
  return $help{$program};
}

sub check_option {
  my ($program, $option, $where) = @_;
  $count{options}++;
  # --version is answered, not listed: the usage a program prints is shown
  # under a BBS as DOS showed it.
  if ($option eq '--version') {
    my $text = qx{"$build/$program" --version 2>&1};
    fault("$where: $program --version does not name the program")
        unless $? == 0 && $text =~ /^\Q$program\E /;
    return;
  }
  fault("$where: $option is not in $program --help")
      unless help_options($program)->{$option};
}

my @pages = ('README.md', 'CONTRIBUTING.md', sort glob('docs/*.md'));
my @manuals = sort glob('man/*.1');

for my $page (@pages) {
  my $text = slurp($page);
  # Relative links, to a file and to a heading in it.
  while ($text =~ /\]\(([^)\s]+)\)/g) {
    my $target = $1;
    next if $target =~ /^[a-z]+:/;
    $count{links}++;
    my ($path, $anchor) = split /#/, $target, 2;
    my $file = $path eq '' ? $page : dir_of($page) . "/$path";
    if (!-e $file) {
      fault("$page: the link $target leads to no file");
    } elsif (defined $anchor && $file =~ /\.md$/ && !anchors($file)->{$anchor}) {
      fault("$page: the link $target leads to no heading of $file");
    }
  }
  # Door lines: code spans (which may run over a line break) and lines of
  # code blocks that run keldor-door, each for the BBS of its table row or
  # of its section.
  my @lines = split /\n/, $text, -1;
  my $section = '';
  my @bbs_at;      # the BBS each line is for, '' for none
  my @door_lines;  # [text, line number, BBS]
  my @prose;       # the lines outside code blocks, code blocks left blank
  for my $i (0 .. $#lines) {
    my $line = $lines[$i];
    $section = $1 if $line =~ /^### +(.*)/;
    $section = '' if $line =~ /^## /;
    # A table row whose first cell names a BBS is for it; any other line
    # is for its section's.
    my $first_cell = $line =~ /^\|([^|]*)\|/ ? $1 : '';
    my $bbs = $first_cell =~ $bbs_names ? $first_cell : $section;
    $bbs_at[$i + 1] = $bbs =~ $bbs_names ? $1 : '';
    if ($line =~ /^ {4,}(\S.*?) *$/) {
      my $code = $1;
      push @door_lines, [$code, $i + 1, $bbs_at[$i + 1]] if $code =~ /keldor-door/;
      check_option('keldor-door', $1, "$page:" . ($i + 1))
          if $code =~ /^"(--[a-z0-9-]+)"/;
      push @prose, '';
    } else {
      push @prose, $line;
    }
  }
  my $prose = join("\n", @prose);
  while ($prose =~ /`([^`]+)`/g) {
    my ($span, $at) = ($1, $-[0]);
    next unless $span =~ /keldor-door/;
    my $number = 1 + (() = substr($prose, 0, $at) =~ /\n/g);
    push @door_lines, [$span =~ s/\s+/ /gr, $number, $bbs_at[$number]];
  }
  for my $door (@door_lines) {
    my ($code, $number, $bbs) = @$door;
    # Only the lines given to a BBS; elsewhere a line may be wrong on
    # purpose, to show what the door says of it.
    next if $bbs eq '';
    $count{lines}++;
    my $options = $code =~ /keldor-door(?:\.exe)?\b(.*)/ ? $1 : '';
    while ($options =~ /(?<![\w-])(--[a-z0-9][a-z0-9-]*)/g) {
      check_option('keldor-door', $1, "$page:$number");
    }
    if ($field{$bbs} && length($code) > $field{$bbs}) {
      fault("$page:$number: a door line for $bbs of " . length($code) .
            " characters, where its field takes $field{$bbs}: $code");
    }
  }
}

for my $manual (@manuals) {
  my $text = slurp($manual);
  # The pages named as name(1) are ours, and there.
  while ($text =~ /(?:^\.BR? |\\fB)((?:keldor|appendit)[\w\\-]*)(?:\\f[RP])? ?\(([1-8])\)/mg) {
    my ($name, $section) = ($1 =~ s/\\-/-/gr, $2);
    $count{links}++;
    fault("$manual: $name($section) has no page man/$name.$section")
        unless -e "man/$name.$section";
  }
  my ($synopsis) = $text =~ /^\.SH SYNOPSIS\n(.*?)^\.SH /ms;
  next unless defined $synopsis;
  my $program = '';
  for my $line (split /\n/, $synopsis =~ s/\\-/-/gr) {
    $program = $1 if $line =~ /^\.BR? ((?:keldor|appendit)[\w-]*)(?: |$)/;
    for my $option ($line =~ /(?<![\w-])(--[a-z0-9][a-z0-9-]*)/g) {
      check_option($program, $option, "$manual SYNOPSIS");
    }
  }
}

if ($faults) {
  print STDERR "check-docs: $faults faults\n";
  exit 1;
}
print "ok: the docs: $count{links} links lead somewhere, $count{options} options are in --help, $count{lines} door lines for a BBS fit its field\n";
PERL
