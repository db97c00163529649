#!/bin/sh
# Lays out, below the folder given, the links of the cut-off and lock tests,
# made anew for every run of the tests (Wine 8 makes no link for a Windows
# program, so they are made on the Linux side):
#   real/                  a folder, and alias, a link to it: one folder by
#                          two spellings;
#   planted/outside/       what links from the destination name, each file
#                          holding "kept";
#   planted/dest/linkdir   a link to outside, on the way to a listed path;
#   planted/dest/.~zemra-00000000000000aa
#                          a link, under a set-aside folder's name, to
#                          outside/aside, which the test fills.
set -eu
root=$1
rm -rf "$root"
mkdir -p "$root/real" "$root/planted/dest" "$root/planted/outside/aside"
ln -s real "$root/alias"
printf kept >"$root/planted/outside/victim.txt"
ln -s ../outside "$root/planted/dest/linkdir"
ln -s ../outside/aside "$root/planted/dest/.~zemra-00000000000000aa"
