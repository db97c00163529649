"""A power cut between any two of a run's file-system operations loses no
file. The real tool runs under Wine into a destination on a pass-through
FUSE file system (journal_fs.py) that journals every operation in order;
from that journal the disk is rebuilt as a power cut after each operation
would leave it, under what NTFS promises: every change of names in the
order made, and each file's data only as of its last fsync (a file never
flushed has no bytes). At every point:

- before the run's commit mark is on the disk, every file that was there
  before has its bytes at its name, once the copies that the flushed lines
  of the run's list name are put back (the last first, as the next run
  does);
- from the commit mark on, and after the exit of a run that ended 0, every
  entry's file has its bytes at its name (a folder entry, its folder);
- after the exit of a run that ended 1603, every earlier file is back at
  its name with its bytes.

    power_cut_test.py BIN_FOLDER SOURCE_ROOT WORK_FOLDER

Exits 0 when no point of any case loses a file, 1 when one does, 77
(skipped) when FUSE cannot be mounted here.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import time
import warnings
import zipfile
import zlib

SKIPPED = 77
COMMIT_MARK = "Committed: every new file is on the disk; these copies may be removed."
ASIDE_FOLDER = re.compile(r"^\.~zemra-[0-9a-f]{16}$")
BESIDE_NAME = re.compile(r"^(.*)\.~zemra-[0-9a-f]{16}$")

try:
    import fusepy  # noqa: F401  (Debian's python3-fusepy)
    FUSEPY = None
except ImportError as error:
    FUSEPY = str(error)

from journal_model import replay_points  # noqa: E402


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIPPED)


# ---------------------------------------------------------------- the cases

def data_of(name, version, size=None):
    """Bytes of a file that differ by name and version, and that deflate
    compresses only in part."""
    seed = zlib.crc32(("%s/%d" % (name, version)).encode())
    size = size if size is not None else 200 + seed % 3000
    line = ("%s version %d %08x\n" % (name, version, seed)).encode()
    return (line * (size // len(line) + 1))[:size]


# The tree every case works with: files in folders of a few levels, and one
# file of more than one of the tool's 512 KiB chunks.
TREE = ["readme.txt", "bin/app.exe", "bin/core.dll", "lib/a/one.js", "lib/a/two.js", "lib/b/three.js",
        "lib/b/c/four.js", "share/doc/guide.txt", "share/doc/notes.txt", "share/icons/app.ico"]
LARGE = "data/large.bin"
LARGE_SIZE = 1300 * 1024


def tree_files(version, names=TREE, large=True):
    files = {name: data_of(name, version) for name in names}
    if large:
        files[LARGE] = data_of(LARGE, version, LARGE_SIZE)
    return files


def write_archive(path, entries, bad_crc_last=False):
    """entries: (name, bytes or None for a folder entry), in order."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # a name listed twice, on purpose
            for name, data in entries:
                if data is None:
                    archive.writestr(zipfile.ZipInfo(name), b"")
                else:
                    archive.writestr(name, data)
    if bad_crc_last:
        corrupt_last_crc(path)


def corrupt_last_crc(path):
    """Flips the last entry's CRC-32 in its local and central records."""
    data = bytearray(open(path, "rb").read())
    central = data.rfind(b"PK\x01\x02")
    local = int.from_bytes(data[central + 42:central + 46], "little")
    for offset in (central + 16, local + 14):
        data[offset] ^= 0xFF
    open(path, "wb").write(bytes(data))


class Case:
    def __init__(self, name, before, entries, expect_exit, bad_crc_last=False, hold=None):
        self.name = name
        self.before = before        # relative path -> bytes, None for a folder
        self.entries = entries      # (name, bytes or None), as archived
        self.expect_exit = expect_exit
        self.bad_crc_last = bad_crc_last
        self.hold = hold            # a relative path another program holds for a moment


def cases():
    old = tree_files(1)
    new = tree_files(2)
    update_entries = sorted(new.items()) + [("added/new.txt", data_of("added/new.txt", 2))]
    kept = {"kept/mine.cfg": data_of("kept/mine.cfg", 1)}
    folder_entries = [("bin/", None), ("empty/", None), ("lib/a/", None), ("lib/a/one.js", new["lib/a/one.js"]),
                      ("made/deeper/", None), ("made/deeper/x.txt", data_of("x", 2)),
                      ("bin/app.exe", new["bin/app.exe"])]
    twice = [("bin/core.dll", data_of("bin/core.dll", 2)), ("readme.txt", new["readme.txt"]),
             ("bin/core.dll", data_of("bin/core.dll", 3))]
    return [
        Case("fresh run", None, sorted(new.items()), 0),
        Case("update", {**old, **kept}, update_entries, 0),
        Case("failing update", {**old, **kept}, update_entries + [("zz/last.txt", data_of("zz", 2))], 1603,
             bad_crc_last=True),
        Case("folder entry", {**old, "share/extra": None}, folder_entries, 0),
        Case("file replaced twice", old, twice, 0),
        Case("update with holds", {**old, **kept}, update_entries, 0, hold="bin/core.dll"),
    ]


# ------------------------------------------------------------ the check

def windows_path(unix_path):
    return "Z:" + unix_path.replace("/", "\\")


def expected_after(case):
    """What the destination must hold once the run's new version is whole:
    each file entry's last bytes, each folder entry's folder."""
    files, folders = {}, set()
    for name, data in case.entries:
        if data is None:
            folders.add(name.rstrip("/"))
        else:
            files[name] = data
    return files, folders


def relative_of_shown(shown, dest_windows):
    """The destination-relative path, with "/", of a path as the list shows
    it; None when it lies elsewhere."""
    path = shown[4:] if shown.startswith("\\\\?\\") else shown
    if not path.lower().startswith(dest_windows.lower() + "\\"):
        return None
    return path[len(dest_windows) + 1:].replace("\\", "/")


def list_lines(data):
    """The complete lines of a list as its bytes on the disk give them."""
    if len(data) < 2:
        return []
    text = data.decode("utf-16-le", errors="replace").lstrip("\ufeff")
    lines = text.split("\r\n")
    return lines[:-1]  # the last is unfinished, or empty after the final CR LF


def aside_lists(disk, dest):
    """(folder, lines) of each of the run's set-aside folders on the disk."""
    found = []
    prefix = dest + "/"
    for path, (kind, _) in disk.items():
        if kind != "dir" or not path.startswith(prefix):
            continue
        rest = path[len(prefix):]
        if "/" not in rest and ASIDE_FOLDER.match(rest):
            listed = disk.get(path + "/set-aside.txt")
            found.append((path, list_lines(listed[1]) if listed and listed[0] == "file" else []))
    return found


def committed(disk, dest):
    return any(lines and lines[-1] == COMMIT_MARK for _, lines in aside_lists(disk, dest))


def put_back(disk, dest, dest_windows):
    """The disk after the copies its lists name are put back, the last
    first, and each file set aside beside its name moved back, as the next
    run puts a cut-off run's copies back."""
    restored = dict(disk)
    for folder, lines in aside_lists(disk, dest):
        for line in reversed(lines[1:]):
            copy, tab, shown = line.partition("\t")
            relative = relative_of_shown(shown, dest_windows) if tab else None
            copy_path = folder + "/" + copy.replace("\\", "/")
            if relative is not None and copy_path in restored:
                restored[dest + "/" + relative] = restored.pop(copy_path)
    for path in list(restored):
        match = BESIDE_NAME.match(path)
        if match and restored[path][0] == "file":
            restored[match.group(1)] = restored.pop(path)
    return restored


def check_point(disk, case, dest, dest_windows, after_exit, exit_code, was_committed):
    """The earlier files or entries this point loses, as text ([] for none)."""
    lost = []
    new_whole = was_committed or (after_exit and exit_code == 0)
    if new_whole:
        files, folders = expected_after(case)
        for name, data in files.items():
            found = disk.get(dest + "/" + name)
            if found is None or found[0] != "file" or found[1] != data:
                lost.append("entry " + name + (" missing" if found is None else " without its bytes"))
        for name in folders:
            if disk.get(dest + "/" + name, ("", None))[0] != "dir":
                lost.append("folder entry " + name + " missing")
        return lost
    before = case.before or {}
    view = disk if after_exit else put_back(disk, dest, dest_windows)
    for name, data in before.items():
        found = view.get(dest + "/" + name)
        if data is None:
            if found is None or found[0] != "dir":
                lost.append("earlier folder " + name + " missing")
        elif found is None or found[0] != "file" or found[1] != data:
            lost.append("earlier file " + name + (" missing" if found is None else " without its bytes"))
    return lost


# ------------------------------------------------------------ the runs

class Mount:
    """journal_fs.py mounted over a backing folder, for the whole test."""

    def __init__(self, work):
        self.backing = os.path.join(work, "backing")
        self.point = os.path.join(work, "mnt")
        self.journal = os.path.join(work, "journal.jsonl")
        for folder in (self.backing, self.point):
            os.makedirs(folder, exist_ok=True)
        open(self.journal, "w").close()
        here = os.path.dirname(os.path.abspath(__file__))
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(here, "journal_fs.py"), self.backing, self.point, self.journal],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "journal_fs.log"), "w"))
        deadline = time.time() + 10
        while not os.path.ismount(self.point):
            if self.process.poll() is not None or time.time() > deadline:
                self.process.kill()
                skip("the FUSE file system could not be mounted (see journal_fs.log)")
            time.sleep(0.05)

    def records(self):
        with open(self.journal, encoding="utf-8") as journal:
            return [json.loads(line) for line in journal if line.endswith("\n")]

    def count(self):
        with open(self.journal, "rb") as journal:
            return journal.read().count(b"\n")

    def unmount(self):
        subprocess.run(["fusermount", "-u", self.point], check=False)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def lay_out(root, tree):
    for name, data in sorted((tree or {}).items(), key=lambda item: item[0]):
        path = os.path.join(root, name)
        if data is None:
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as file:
                file.write(data)


def wine(bin_folder, source_root, program, arguments, environment=None):
    command = ["sh", os.path.join(source_root, "cmake", "wine-run.sh"), os.path.join(bin_folder, program)]
    env = dict(os.environ, **(environment or {}))
    return subprocess.Popen(command + arguments, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)


def run_tool(bin_folder, source_root, archive, dest):
    arguments = '"%s" "%s"' % (windows_path(archive), windows_path(dest))
    runner = wine(bin_folder, source_root, "zemra-run.exe", [], {"ZEMRA_ARGUMENTS": arguments})
    output, _ = runner.communicate(timeout=300)
    match = re.search(r"Exit code: (\d+)", output)
    return (int(match.group(1)) if match else None), output


def wait_for_open(mount, start, relative, timeout=30):
    """Waits until the journal shows relative opened after start."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        for record in mount.records()[start:]:
            if record.get("op") == "open" and record.get("path", "").endswith("/" + relative):
                return True
        time.sleep(0.05)
    return False


def run_case(case, index, mount, work, bin_folder, source_root):
    """Runs one case and checks every point; returns its table row and the
    points that lose a file."""
    folder = "case%d" % index
    dest = "/" + folder + "/dest"
    dest_unix = mount.point + dest
    archive = os.path.join(work, folder + ".zip")
    write_archive(archive, case.entries, case.bad_crc_last)
    os.makedirs(mount.point + "/" + folder)
    if case.before is not None:
        os.makedirs(dest_unix)
        lay_out(dest_unix, case.before)
    initial = snapshot(mount.backing + dest, dest)
    start = mount.count()
    holder = None
    if case.hold:
        pattern = windows_path(dest_unix + "/" + case.hold)
        # Held 6 s from the holder's open: past Wine's start of the tool on
        # a busy machine, well within the 20 s the tool waits for a hold.
        holder = wine(bin_folder, source_root, "holder.exe", [pattern, "6000"])
        if not wait_for_open(mount, start, case.hold):
            holder.kill()
            return None, ["the holder never opened " + case.hold]
    exit_code, output = run_tool(bin_folder, source_root, archive, dest_unix)
    if holder is not None:
        holder.wait(timeout=120)
    end = mount.count()
    problems = []
    if exit_code != case.expect_exit:
        problems.append("exit code %s, expected %d:\n%s" % (exit_code, case.expect_exit, output))
    if case.hold and "Info: Waited" not in output:
        problems.append("the run met no hold:\n" + output)
    records = mount.records()[start:end]
    dest_windows = windows_path(dest_unix)
    lost_points = 0
    was_committed = False
    first_loss = None
    points = 0
    for point, disk in replay_points(initial, records, dest):
        points += 1
        was_committed = was_committed or committed(disk, dest)
        lost = check_point(disk, case, dest, dest_windows, point == len(records), exit_code, was_committed)
        if lost:
            lost_points += 1
            if first_loss is None:
                first_loss = "after operation %d of %d: %s" % (point, len(records), "; ".join(lost[:3]))
    if first_loss:
        problems.append(first_loss)
    fsyncs = sum(1 for r in records if r["op"] == "fsync")
    folder_syncs = sum(1 for r in records if r["op"] == "fsyncdir")
    files_written = sum(1 for r in records if r["op"] == "create" and not r.get("existed"))
    row = (case.name, len(records), points, lost_points, files_written, fsyncs, folder_syncs)
    return row, problems


def snapshot(backing_dest, dest):
    """The destination before the run, as the disk holds it (all of it
    flushed): relative path with dest in front -> ("file", bytes) or
    ("dir", None)."""
    tree = {}
    if not os.path.isdir(backing_dest):
        return tree
    tree[dest] = ("dir", None)
    for folder, folders, files in os.walk(backing_dest):
        relative = dest + folder[len(backing_dest):]
        for name in folders:
            tree[relative + "/" + name] = ("dir", None)
        for name in files:
            with open(os.path.join(folder, name), "rb") as file:
                tree[relative + "/" + name] = ("file", file.read())
    # The case's own folder above the destination is there too.
    tree[dest.rsplit("/", 1)[0]] = ("dir", None)
    return tree


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: power_cut_test.py BIN_FOLDER SOURCE_ROOT WORK_FOLDER")
    bin_folder, source_root, work = (os.path.abspath(argument) for argument in sys.argv[1:])
    if FUSEPY is not None:
        skip("python3-fusepy is missing: " + FUSEPY)
    if not os.path.exists("/dev/fuse") or shutil.which("fusermount") is None:
        skip("no /dev/fuse or fusermount on this machine")
    if os.path.isdir(work):
        subprocess.run(["fusermount", "-u", os.path.join(work, "mnt")], stderr=subprocess.DEVNULL, check=False)
        shutil.rmtree(work)
    os.makedirs(work)
    mount = Mount(work)
    rows, failures = [], []
    try:
        for index, case in enumerate(cases()):
            row, problems = run_case(case, index, mount, work, bin_folder, source_root)
            if row:
                rows.append(row)
            failures += ["%s: %s" % (case.name, problem) for problem in problems]
    finally:
        mount.unmount()
    print("%-22s %6s %6s %12s %6s %6s %9s" % ("case", "ops", "points", "points lost", "files", "fsync",
                                               "fsyncdir"))
    for row in rows:
        print("%-22s %6d %6d %12d %6d %6d %9d" % row)
    for failure in failures:
        print("FAILED " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
