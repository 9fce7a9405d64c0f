#!/usr/bin/env bash
# Regenerates examples/folder: a few tiny zip archives as a download folder
# holds them. Every member and its text is written out here, so this script
# documents what the archives contain. Run it from anywhere; needs zip.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
out="$repo/examples/folder"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# member NAME TEXT: writes a member file with DOS line ends.
member() {
  printf '%b' "$2" | sed 's/$/\r/' > "$work/$1"
}

# archive ZIP MEMBER...: packs the members (no directory part, no extra
# fields, fixed dates) into the folder.
archive() {
  local zipname=$1
  shift
  (cd "$work" && touch -d '2024-01-02 03:04:00' "$@" &&
    TZ=UTC zip -q -X -j "$out/$zipname" "$@")
  rm -f "$work"/*
}

rm -rf "$out"
mkdir -p "$out/more"

member FILE_ID.DIZ 'DISKTOOL 2.1 - Floppy and hard disk utility\nCopies, compares and checks disks.\nShareware, register for $10.'
member README.TXT 'Run DISKTOOL.EXE and follow the menus.'
archive disktool.zip FILE_ID.DIZ README.TXT

member DESC.SDI 'Recipes of the month: 40 soups and stews,\nin plain text.'
member SOUPS.TXT 'Lentil soup: lentils, onion, water.'
archive recipes.zip DESC.SDI SOUPS.TXT

member PHOTO.TXT 'No description inside this archive.'
archive photos.zip PHOTO.TXT

# Three volumes of one set: game1.zip, game2.zip and game3.zip are similar
# names, so Smart mode writes one line and VerySmart spreads it over them.
member FILE_ID.DIZ 'STARQUEST 1.0 - Space trading adventure\nThree disk set. Trade, fight and explore\nforty star systems. Needs VGA and 640K.\nFreeware from the Quest team.'
member DISK1.DAT 'disk one'
archive game1.zip FILE_ID.DIZ DISK1.DAT
member DISK2.DAT 'disk two'
archive game2.zip DISK2.DAT
member DISK3.DAT 'disk three'
archive game3.zip DISK3.DAT

member file_id.diz 'TYPEFAST - Typing tutor\nLessons and speed tests for beginners.'
member TYPEFAST.COM 'not a real program'
archive typefast.zip file_id.diz TYPEFAST.COM
mv "$out/typefast.zip" "$out/more/typefast.zip"

ls -l "$out" "$out/more"
