#!/usr/bin/perl
# Writes a stored (-lh0-) LZH archive with level-1 headers, as Debian has no
# LZH packer:  mklzh.pl OUT NAME=FILE (a member) | NAME@TARGET (a symbolic link) ...
use strict; use warnings;
sub crc16 { my ($d) = @_; my $c = 0;
  for my $b (unpack 'C*', $d) { $c ^= $b; for (1..8) { $c = ($c & 1) ? (($c >> 1) ^ 0xA001) : ($c >> 1); } }
  return $c; }
my $out = shift @ARGV; open my $fh, '>:raw', $out or die "$out: $!";
for my $arg (@ARGV) {
  my ($name, $data, $method, $mode);
  if ($arg =~ /^(.*?)@(.*)$/) { ($name, $data, $method, $mode) = ("$1|$2", '', '-lhd-', 0120777); }
  else { my ($n, $f) = split /=/, $arg, 2; local $/; open my $in, '<:raw', $f or die "$f: $!";
         $data = <$in>; ($name, $method, $mode) = ($n, '-lh0-', 0100644); }
  my $ext = pack('C v v', 0x50, $mode, 0);   # Unix permission header, last in the chain
  my $len = length $data;
  my $body = $method . pack('V V V C C C', $len + length $ext, $len, 0x5A210000, 0x20, 1, length $name)
           . $name . pack('v', crc16($data)) . 'U' . pack('v', length $ext);
  my $sum = 0; $sum += $_ for unpack 'C*', $body;
  print $fh pack('C C', length $body, $sum & 0xFF), $body, $ext, $data;
}
print $fh "\0"; close $fh or die;
