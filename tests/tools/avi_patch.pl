#!/usr/bin/perl
# Writes a copy of an AVI with some header fields changed, for the tool's tests of damaged
# and lying files.
# usage: avi_patch.pl IN OUT EDIT...
#   CHUNK:STREAM:OFFSET:BYTES=VALUE  CHUNK strh or strf of stream STREAM (from 0), the
#                                    field at OFFSET in its data, BYTES 1, 2 or 4 wide;
#                                    VALUE a number (negative too) or a four-letter code
#   avih:OFFSET:BYTES=VALUE          the same in the main header
#   size:CODE:INDEX=VALUE            the size field of the INDEX-th (from 0) chunk CODE in
#                                    'movi' ("00dc", "01wb")
use strict;
use warnings;

my ($in, $out, @edits) = @ARGV;
open my $f, "<:raw", $in or die "$in: $!";
my $avi = do { local $/; <$f> };
close $f;

# Every chunk of [begin, end), recursively: [code, offset of data, size].
my @chunks;
sub walk {
  my ($begin, $end) = @_;
  my $p = $begin;
  while ($p + 8 <= $end) {
    my $code = substr($avi, $p, 4);
    my $size = unpack "V", substr($avi, $p + 4, 4);
    if ($code eq "RIFF" || $code eq "LIST") {
      my $type = substr($avi, $p + 8, 4);
      push @chunks, ["$code:$type", $p + 8, $size];
      walk($p + 12, $p + 8 + $size);
    } else {
      push @chunks, [$code, $p + 8, $size];
    }
    $p += 8 + $size + ($size & 1);
  }
}
walk(0, length $avi);

sub put {
  my ($at, $bytes, $value) = @_;
  my $v = $value =~ /^-?\d+$/ ? $value : unpack("V", $value);
  $v += 2**($bytes * 8) if $v < 0;
  my $packed = $bytes == 1 ? pack("C", $v) : $bytes == 2 ? pack("v", $v) : pack("V", $v);
  substr($avi, $at, $bytes) = $packed;
}

for my $edit (@edits) {
  my ($where, $value) = split /=/, $edit, 2;
  my @w = split /:/, $where;
  if ($w[0] eq "avih") {
    my ($c) = grep { $_->[0] eq "avih" } @chunks or die "no avih";
    put($c->[1] + $w[1], $w[2], $value);
  } elsif ($w[0] eq "strh" || $w[0] eq "strf") {
    my @found = grep { $_->[0] eq $w[0] } @chunks;
    my $c = $found[$w[1]] or die "no $w[0] for stream $w[1]";
    put($c->[1] + $w[2], $w[3], $value);
  } elsif ($w[0] eq "size") {
    my @found = grep { $_->[0] eq $w[1] } @chunks;
    my $c = $found[$w[2]] or die "no chunk $w[1] number $w[2]";
    put($c->[1] - 4, 4, $value);
  } else {
    die "unknown edit $edit";
  }
}
open my $o, ">:raw", $out or die "$out: $!";
print $o $avi;
close $o;
