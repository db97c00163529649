#!/usr/bin/env python3
"""Builds the installer tests' packages from the example recipes.

Usage: make_packages.py TOOL EXAMPLES_FOLDER OUTPUT_FOLDER

Makes OUTPUT_FOLDER/tree, the files and folders the good payload holds, and
for each case OUTPUT_FOLDER/CASE/payload.zip with, carrying TOOL as
ZemraUnzip.exe:

- OUTPUT_FOLDER/CASE.msi, built by wixl from EXAMPLES_FOLDER/package.wxs
  and package.js;
- OUTPUT_FOLDER/CASE/example-installer.exe beside the payload, built by
  makensis from EXAMPLES_FOLDER/installer.nsi (one build, copied).

The cases:

- good: every item of the tree, with a folder entry before each folder's
  files, as zip -r writes them;
- unopenable: the good archive cut in half, as a download cut short leaves
  it: no central directory;
- crc: the good archive with one byte of a stored entry's data changed, so
  that the entry no longer matches its CRC-32.
"""

import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

DAMAGED_ENTRY = "docs/manual.txt"
NSIS_INSTALLER = "example-installer.exe"
WIX_NAMESPACE = "{http://schemas.microsoft.com/wix/2006/wi}"
# A custom action's type bits for one that runs in the installation script
# only when the installation is rolled back.
IN_SCRIPT_ROLLBACK = 0x400 | 0x100


def make_tree(root):
    """A small installed application: nested and empty folders, an empty
    file, a non-ASCII name, stored and deflated data."""
    files = {
        "readme.txt": b"Read me first.\r\n",
        "bin/settings.ini": b"[main]\r\nlevel=3\r\n" * 40,
        "docs/manual.txt": b"How to use it.\n" * 300,
        "docs/empty.txt": b"",
        "docs/caf\u00e9 men\u00fc.txt": "caf\u00e9 men\u00fc\n".encode(),
        "lib/deep/data.bin": bytes(range(256)) * 16,
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
    os.makedirs(os.path.join(root, "logs"))


def write_archive(root, target):
    """Zips the tree below root, folders first in each folder; the damaged
    entry is stored, so that its bytes can be changed in place, every
    other file is deflated."""
    with zipfile.ZipFile(target, "w") as archive:
        for folder, folders, files in os.walk(root):
            folders.sort()
            relative = os.path.relpath(folder, root).replace(os.sep, "/")
            if relative != ".":
                archive.writestr(zipfile.ZipInfo(relative + "/"), b"")
            for name in sorted(files):
                path = os.path.join(folder, name)
                entry = os.path.relpath(path, root).replace(os.sep, "/")
                method = zipfile.ZIP_STORED if entry == DAMAGED_ENTRY else zipfile.ZIP_DEFLATED
                archive.write(path, entry, compress_type=method)


def damage_entry(target, name):
    """Changes the middle byte of the stored entry name's data, leaving its
    headers and CRC-32 as they are."""
    with zipfile.ZipFile(target) as archive:
        info = archive.getinfo(name)
    with open(target, "r+b") as archive:
        archive.seek(info.header_offset + 26)
        name_length = int.from_bytes(archive.read(2), "little")
        extra_length = int.from_bytes(archive.read(2), "little")
        data_start = info.header_offset + 30 + name_length + extra_length
        archive.seek(data_start + info.file_size // 2)
        byte = archive.read(1)[0]
        archive.seek(-1, os.SEEK_CUR)
        archive.write(bytes([byte ^ 0x20]))


def rollback_actions(wxs):
    """The Ids of the custom actions that wxs runs only in a rollback."""
    return {action.get("Id") for action in ElementTree.parse(wxs).iter(WIX_NAMESPACE + "CustomAction")
            if action.get("Execute") == "rollback"}


def mark_rollback_actions(package, actions):
    """wixl (0.101) ignores Execute="rollback" and writes such an action as
    an immediate one, which would run at once, before anything is
    installed. Sets each one's type as WiX's compiler writes it."""
    table = subprocess.run(["msiinfo", "export", package, "CustomAction"],
                           capture_output=True, text=True, check=True).stdout
    types = dict(line.split("\t")[:2] for line in table.splitlines()[3:])
    for action in actions:
        subprocess.run(["msibuild", package, "-q",
                        "UPDATE `CustomAction` SET `Type` = %d WHERE `Action` = '%s'"
                        % (int(types[action]) | IN_SCRIPT_ROLLBACK, action)], check=True)


def build_package(tool, payload, examples, folder, target):
    """wixl reads each Source as a path from its working folder (it takes
    no absolute one), so it runs in target's folder."""
    where = os.path.dirname(target)
    wxs = os.path.join(examples, "package.wxs")
    subprocess.run(["wixl", "-a", "x64", "-o", os.path.basename(target),
                    "-D", "Tool=" + os.path.relpath(tool, where),
                    "-D", "Payload=" + os.path.relpath(payload, where),
                    "-D", "Script=" + os.path.relpath(os.path.join(examples, "package.js"), where),
                    "-D", "Folder=" + folder,
                    wxs], cwd=where, check=True)
    mark_rollback_actions(target, rollback_actions(wxs))


def build_nsis_installer(tool, examples, target):
    """makensis, with every warning taken as an error."""
    subprocess.run(["makensis", "-V2", "-WX", "-DTOOL=" + tool, "-DOUTFILE=" + target,
                    os.path.join(examples, "installer.nsi")], check=True)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    tool = os.path.abspath(sys.argv[1])
    examples = os.path.abspath(sys.argv[2])
    out = os.path.abspath(sys.argv[3])
    shutil.rmtree(out, ignore_errors=True)
    tree = os.path.join(out, "tree")
    make_tree(tree)
    payloads = {case: os.path.join(out, case, "payload.zip") for case in ("good", "unopenable", "crc")}
    for payload in payloads.values():
        os.makedirs(os.path.dirname(payload))
    write_archive(tree, payloads["good"])
    with open(payloads["good"], "rb") as good:
        whole = good.read()
    with open(payloads["unopenable"], "wb") as cut:
        cut.write(whole[: len(whole) // 2])
    shutil.copyfile(payloads["good"], payloads["crc"])
    damage_entry(payloads["crc"], DAMAGED_ENTRY)
    installer = os.path.join(out, NSIS_INSTALLER)
    build_nsis_installer(tool, examples, installer)
    for case, payload in payloads.items():
        build_package(tool, payload, examples, "ZemraUnzip test " + case, os.path.join(out, case + ".msi"))
        shutil.copyfile(installer, os.path.join(os.path.dirname(payload), NSIS_INSTALLER))


if __name__ == "__main__":
    main()
