#!/bin/sh
# Lays out, below the folder given, one folder for each case of links_test,
# made anew for every run of the tests (a run may replace or remove a link):
#   dest/     the destination folder, holding what was planted in it;
#   outside/  what the links name, each file holding "kept";
#   temp/     the temporary folder, for a link at the run log's name.
# Links are made on the Linux side: Wine 8 makes none for a Windows program
# (CreateSymbolicLinkW answers TRUE and makes nothing). Hard links are made
# with ln, which gives the same second name CreateHardLinkW gives.
set -eu
root=$1
rm -rf "$root"

# case_folders NAME: the case's three folders, outside/ holding kept.txt.
case_folders() {
    mkdir -p "$root/$1/dest" "$root/$1/outside" "$root/$1/temp"
    printf kept >"$root/$1/outside/kept.txt"
}

# In the destination.
case_folders folder_link        # dest/lib: a link to a folder outside
ln -s ../outside "$root/folder_link/dest/lib"

case_folders folder_link_met_by_folder # the same, met by a folder entry
ln -s ../outside "$root/folder_link_met_by_folder/dest/lib"

case_folders deeper_folder_link # dest/a/b: a link below a real folder
mkdir "$root/deeper_folder_link/dest/a"
ln -s ../../outside "$root/deeper_folder_link/dest/a/b"

case_folders file_link          # dest/app.dll: a link to a file outside
printf kept >"$root/file_link/outside/app.dll"
ln -s ../outside/app.dll "$root/file_link/dest/app.dll"

case_folders missing_file_link  # dest/app.dll: a link to no file yet
ln -s ../outside/app.dll "$root/missing_file_link/dest/app.dll"

case_folders hard_link          # dest/app.dll: a second name of a file outside
printf kept >"$root/hard_link/outside/app.dll"
ln "$root/hard_link/outside/app.dll" "$root/hard_link/dest/app.dll"

case_folders real_folder        # dest/a: a plain folder, no link
mkdir "$root/real_folder/dest/a"

case_folders no_link            # dest: empty

# At the run log's name.
case_folders log_link           # temp/ZemraUnzip.log: a link to a file outside
printf kept >"$root/log_link/outside/notes.txt"
ln -s ../outside/notes.txt "$root/log_link/temp/ZemraUnzip.log"

case_folders missing_log_link   # temp/ZemraUnzip.log: a link to no file yet
ln -s ../outside/notes.txt "$root/missing_log_link/temp/ZemraUnzip.log"

case_folders log_folder_link    # temp/ZemraUnzip.log: a link to a folder outside
ln -s ../outside "$root/log_folder_link/temp/ZemraUnzip.log"

case_folders log_hard_link      # temp/ZemraUnzip.log: a second name of a file outside
printf kept >"$root/log_hard_link/outside/notes.txt"
ln "$root/log_hard_link/outside/notes.txt" "$root/log_hard_link/temp/ZemraUnzip.log"
