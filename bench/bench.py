#!/usr/bin/python3
"""Times ZemraUnzip.exe against its floors and its peers and prints a table.

Run through scripts/bench.sh, which builds the Windows programs first. The
workloads are generated once into a cache folder outside the repository and
reused by later runs. Every program extracts every workload into a fresh,
empty destination made outside the timed region; the programs take turns
(A B C ... A B C ...), the first run of each is a warm-up whose tree is
checked, and the table gives medians of the counted runs that follow.
"""

import argparse
import functools
import json
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import time
import zipfile
import zlib

MIB = 1 << 20

# Workload sizes: the full run, and --quick, which finishes in about a minute.
SIZES = {
    "full": {"large": 256 * MIB, "stored_parts": 16, "stored_part": 16 * MIB,
             "small_files": 10_000, "small_top": 20, "small_sub": 15, "tree": None,
             "node": None},
    "quick": {"large": 16 * MIB, "stored_parts": 4, "stored_part": 4 * MIB,
              "small_files": 300, "small_top": 3, "small_sub": 5,
              "tree": ["email", "json", "logging"], "node": ["express", "lodash"]},
}

STDLIB = "/usr/lib/python3.11"
SEED_BLOCK = 8 * MIB
NODE_PAYLOAD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "node-payload")
# The stand-in scanner's delay on each close, in milliseconds.
SCAN_DELAY_MS = 1
# Workloads extracted over a copy of the Node payload's tree, made untimed
# before each run: an update, where every file is replaced, and a failed
# update (its last entry fails its CRC-32), which the tool undoes, putting
# every file back. The tree afterwards is the payload's either way.
OVER_A_COPY = ("node+update", "node+fail")
FAILING = ("node+fail",)


# ---------------------------------------------------------------- workloads

@functools.cache
def seed_block():
    """Realistic, moderately compressible bytes (about 2.4:1 with deflate):
    sentences over a skewed vocabulary, log records and small binary tables,
    from a fixed seed."""
    rng = random.Random(20261215)
    words = ["".join(rng.choice("etaoinshrdlcumwfgypbvkjxqz")
                     for _ in range(rng.choice([2, 3, 4, 5, 5, 6, 7, 8, 9, 10, 12])))
             for _ in range(4000)]
    weights = [1 / (i + 1) for i in range(len(words))]
    parts, filled = [], 0
    while filled < SEED_BLOCK:
        kind = rng.random()
        if kind < 0.55:
            part = (" ".join(rng.choices(words, weights, k=rng.randint(4, 16))).capitalize()
                    + ".\n").encode()
        elif kind < 0.85:
            part = ("2026-%02d-%02d %02d:%02d:%02d.%03d %s [worker-%d] id=%08x path=/%s/%s/%d "
                    "status=%d bytes=%d ms=%.1f\n" % (
                        rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 23),
                        rng.randint(0, 59), rng.randint(0, 59), rng.randint(0, 999),
                        rng.choice(["INFO", "INFO", "INFO", "WARN", "DEBUG", "ERROR"]),
                        rng.randint(1, 32), rng.getrandbits(32), rng.choice(words),
                        rng.choice(words), rng.randint(1, 99999),
                        rng.choice([200, 200, 200, 304, 404, 500]), rng.randint(0, 100000),
                        rng.random() * 200)).encode()
        else:
            count = rng.randint(8, 32)
            part = struct.pack("<%di" % count,
                               *(int(rng.expovariate(1 / 300)) for _ in range(count)))
        parts.append(part)
        filled += len(part)
    return b"".join(parts)[:SEED_BLOCK]


def sample_data(size):
    """size bytes of the seed block, repeated as needed, each copy rotated:
    deflate's 32 KiB window cannot notice the repetition."""
    block = seed_block()
    out = bytearray()
    copy = 0
    while len(out) < size:
        shift = (copy * 1_234_567) % len(block)
        out += block[shift:] + block[:shift]
        copy += 1
    return bytes(out[:size])


def add_folder(archive, name):
    info = zipfile.ZipInfo(name + "/", date_time=(2026, 1, 1, 0, 0, 0))
    info.external_attr = 0o40755 << 16 | 0x10
    archive.writestr(info, b"")


def add_file(archive, name, data, method):
    info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
    info.external_attr = 0o100644 << 16
    info.compress_type = method
    archive.writestr(info, data, compresslevel=6)


def write_workload(path, folders, files, method):
    """Writes an archive of the given folders and files (name -> bytes), each
    folder's entry before its files, as zip -r does, and its manifest: what
    a correct extraction leaves on disk."""
    folders = set(folders).union(*(parents(name) for name in files))
    manifest = {"files": {}, "folders": sorted(folders)}
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w", allowZip64=True) as archive:
        for folder in sorted(folders):
            add_folder(archive, folder)
        for name in sorted(files):
            data = files[name]
            add_file(archive, name, data, method)
            manifest["files"][name] = [len(data), zlib.crc32(data)]
    with open(path + ".json", "w") as out:
        json.dump(manifest, out)
    os.replace(tmp, path)


def parents(name):
    parts = name.split("/")[:-1]
    return {"/".join(parts[:i + 1]) for i in range(len(parts))}


def make_large(path, size):
    write_workload(path, set(), {"data/payload.bin": sample_data(size)}, zipfile.ZIP_DEFLATED)



def make_stored(path, parts, part_size):
    data = sample_data(parts * part_size)
    files = {"payload/part%02d.bin" % i: data[i * part_size:(i + 1) * part_size]
             for i in range(parts)}
    write_workload(path, {"payload"}, files, zipfile.ZIP_STORED)


def make_small(path, count, top, sub):
    rng = random.Random(7)
    data = sample_data(SEED_BLOCK)
    leaves = ["pkg%02d/mod%02d" % (t, s) for t in range(top) for s in range(sub)]
    extensions = [".txt", ".xml", ".json", ".cfg", ".dat", ".html"]
    files = {}
    for i in range(count):
        size = rng.randint(1024, 8192)
        start = rng.randrange(len(data) - size)
        name = "%s/file%05d%s" % (rng.choice(leaves), i, rng.choice(extensions))
        files[name] = data[start:start + size]
    folders = set().union(*(parents(name) for name in files))
    write_workload(path, folders, files, zipfile.ZIP_DEFLATED)


def make_tree(path, subfolders):
    """Python's standard library as it lies on disk (without its installed
    packages and caches), or some of its folders."""
    roots = [os.path.join(STDLIB, s) for s in subfolders] if subfolders else [STDLIB]
    files, folders = {}, set()
    for root in roots:
        for here, dirs, names in os.walk(root):
            dirs[:] = sorted(d for d in dirs if d not in
                             ("site-packages", "dist-packages", "__pycache__")
                             and not os.path.islink(os.path.join(here, d)))
            rel = os.path.relpath(here, os.path.dirname(STDLIB))
            folders.add(rel)
            for name in names:
                full = os.path.join(here, name)
                if os.path.isfile(full) and not os.path.islink(full):
                    with open(full, "rb") as f:
                        files[rel + "/" + name] = f.read()
    write_workload(path, folders, files, zipfile.ZIP_DEFLATED)


def node_modules(cache):
    """The pinned packages of bench/node-payload installed once into the
    cache (npm ci, no install scripts run); returns the folder holding
    node_modules."""
    folder = os.path.join(cache, "node-payload")
    done = os.path.join(folder, ".installed")
    if not os.path.exists(done):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name in ("package.json", "package-lock.json"):
            shutil.copy(os.path.join(NODE_PAYLOAD, name), folder)
        subprocess.run(["npm", "ci", "--ignore-scripts", "--no-audit", "--no-fund"],
                       cwd=folder, check=True, stdout=subprocess.DEVNULL)
        open(done, "w").close()
    return folder


def make_node(path, cache, packages):
    """The installed packages (or some of them) zipped by Info-ZIP zip, as a
    Linux build machine packs a Node application, with the manifest read
    back from the archive."""
    folder = node_modules(cache)
    roots = [os.path.join("node_modules", p) for p in packages] if packages else ["node_modules"]
    tmp = path + ".part"
    if os.path.exists(tmp):
        os.remove(tmp)
    subprocess.run(["zip", "-q", "-r", tmp] + roots, cwd=folder, check=True)
    manifest = {"files": {}, "folders": set()}
    with zipfile.ZipFile(tmp) as archive:
        for info in archive.infolist():
            name = info.filename.rstrip("/")
            manifest["folders"] |= parents(info.filename)
            if info.is_dir():
                manifest["folders"].add(name)
            else:
                manifest["files"][name] = [info.file_size, info.CRC]
    manifest["folders"] = sorted(manifest["folders"])
    with open(path + ".json", "w") as out:
        json.dump(manifest, out)
    os.replace(tmp, path)


def prepare_workloads(cache, mode):
    """Generates whatever workload is missing from the cache; returns them in
    table order as (key, title, archive path, scanned?). A scanned workload
    runs with the stand-in scanner slowing each close."""
    size = SIZES[mode]
    folder = os.path.join(cache, mode)
    os.makedirs(folder, exist_ok=True)
    large_mib = size["large"] // MIB
    stored_mib = size["stored_parts"] * size["stored_part"] // MIB
    tree_title = "real tree: Python %s standard library%s" % (
        STDLIB.rsplit("python", 1)[1], " (part)" if size["tree"] else "")
    plan = [
        ("large", "one deflated entry of %d MiB" % large_mib, "large-deflated.zip",
         lambda p: make_large(p, size["large"])),
        ("stored", "stored archive of %d MiB (%d entries)" % (stored_mib, size["stored_parts"]),
         "stored.zip", lambda p: make_stored(p, size["stored_parts"], size["stored_part"])),
        ("small", "%d deflated files of 1-8 KiB" % size["small_files"], "small-files.zip",
         lambda p: make_small(p, size["small_files"], size["small_top"], size["small_sub"])),
        ("tree", tree_title, "real-tree.zip", lambda p: make_tree(p, size["tree"])),
        ("node", "real payload: npm packages%s zipped by Info-ZIP zip"
         % (" (part)" if size["node"] else ""), "node.zip",
         lambda p: make_node(p, cache, size["node"])),
        ("mem16", "one deflated entry of 16 MiB (memory)", "sixteen-mib.zip",
         lambda p: make_large(p, 16 * MIB)),
    ]
    workloads = []
    for key, title, name, make in plan:
        path = os.path.join(folder, name)
        if not (os.path.exists(path) and os.path.exists(path + ".json")):
            print("generating %s ..." % path, file=sys.stderr, flush=True)
            make(path)
        workloads.append((key, title, path, False))
    titles = {key: title for key, title, *_ in workloads}
    paths = {key: path for key, _, path, _ in workloads}
    for key in ("small", "node"):
        workloads.append((key + "+scanner", "%s, with a %d ms scanner on close"
                          % (titles[key], SCAN_DELAY_MS), paths[key], True))
    workloads.append(("node+update", "%s, over a copy of itself (every file replaced)" % titles["node"],
                      paths["node"], False))
    failing = os.path.join(folder, "node-failing.zip")
    if not (os.path.exists(failing) and os.path.exists(failing + ".json")):
        make_failing(failing, paths["node"])
    workloads.append(("node+fail", "%s and a last entry failing its CRC-32, over a copy of itself "
                      "(the failed run puts every file back)" % titles["node"], failing, False))
    return workloads


# ----------------------------------------------------------------- checking

def make_failing(path, source):
    """source with one more entry at its end whose stored CRC-32 is wrong,
    as in a damaged download: a run of it fails after writing everything
    else. The manifest stays source's: the tree a failed run must leave
    over a copy of it."""
    tmp = path + ".part"
    shutil.copyfile(source, tmp)
    name = "zz-damaged-download.bin"
    with zipfile.ZipFile(tmp, "a") as archive:
        archive.writestr(name, b"a damaged download " * 1000, zipfile.ZIP_DEFLATED)
    with zipfile.ZipFile(tmp) as archive:
        info = archive.getinfo(name)
    with open(tmp, "r+b") as f:
        data = bytearray(f.read())
        wrong = struct.pack("<I", info.CRC ^ 1)
        data[info.header_offset + 14:info.header_offset + 18] = wrong
        central = data.rfind(name.encode()) - 46 # its central record, after the local one
        assert data[central:central + 4] == b"PK\x01\x02"
        data[central + 16:central + 20] = wrong
        f.seek(0)
        f.write(data)
    shutil.copyfile(source + ".json", path + ".json")
    os.replace(tmp, path)


def crc_of(path):
    crc = 0
    with open(path, "rb") as f:
        while chunk := f.read(MIB):
            crc = zlib.crc32(chunk, crc)
    return crc


def tree_on_disk(dest, with_crc):
    files, folders = {}, set()
    for here, dirs, names in os.walk(dest):
        rel = os.path.relpath(here, dest).replace(os.sep, "/")
        if rel != ".":
            folders.add(rel)
        for name in names:
            full = os.path.join(here, name)
            key = name if rel == "." else rel + "/" + name
            size = os.path.getsize(full)
            files[key] = [size, crc_of(full)] if with_crc else [size]
    return files, folders


def check_tree(dest, manifest, kind):
    """Empty when dest holds what the archive should give; otherwise what is
    wrong. kind: 'full' (names, sizes, CRC-32), 'sizes' (names and sizes:
    the write floor writes no real data), 'empty' (writes nothing)."""
    files, folders = tree_on_disk(dest, kind == "full")
    if kind == "empty":
        return "" if not files and not folders else "wrote %d files" % len(files)
    want = {name: (value if kind == "full" else value[:1])
            for name, value in manifest["files"].items()}
    if folders != set(manifest["folders"]):
        return "folders differ (%d on disk, %d expected)" % (len(folders), len(manifest["folders"]))
    missing = sorted(set(want) - set(files))
    extra = sorted(set(files) - set(want))
    wrong = sorted(n for n in want if n in files and files[n] != want[n])
    if missing or extra or wrong:
        return "missing %d, extra %d, wrong %d (e.g. %s)" % (
            len(missing), len(extra), len(wrong), (missing + extra + wrong)[0])
    return ""


# ----------------------------------------------------------------- programs

def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def programs(bin_dir, baseline=None):
    """Every program: (name, native?, how its tree is checked, command maker).
    baseline: another build's ZemraUnzip.exe, timed in turns with this one."""
    def wine(exe):
        return ["wine", os.path.join(bin_dir, exe)]
    before = [("ZemraUnzip before", False, "full",
               lambda a, d: ["wine", baseline, windows_path(a), windows_path(d)])] if baseline else []
    return before + [
        ("ZemraUnzip", False, "full",
         lambda a, d: wine("ZemraUnzip.exe") + [windows_path(a), windows_path(d)]),
        ("miniunz", False, "full",
         lambda a, d: wine("miniunz.exe") + ["-x", "-o", windows_path(a), "-d", windows_path(d)]),
        ("inflate floor", False, "empty",
         lambda a, d: wine("bench-inflate-floor.exe") + [windows_path(a)]),
        ("inflate floor, zlib", False, "empty",
         lambda a, d: wine("bench-inflate-floor.exe") + ["--zlib", windows_path(a)]),
        ("write floor", False, "sizes",
         lambda a, d: wine("bench-write-floor.exe") + [windows_path(a), windows_path(d)]),
        ("bare start", False, "empty",
         lambda a, d: wine("bench-bare-start.exe")),
        ("unzip", True, "full", lambda a, d: ["unzip", "-q", "-o", a, "-d", d]),
        ("bsdtar", True, "full", lambda a, d: ["bsdtar", "-x", "-f", a, "-C", d]),
        ("7zz", True, "full", lambda a, d: ["7zz", "x", "-y", "-bso0", "-bsp0", "-o" + d, a]),
        ("python3 zipfile", True, "full",
         lambda a, d: ["/usr/bin/python3", "-m", "zipfile", "-e", a, d]),
    ]


# The programs timed on a scanned workload or an update: the two that write
# under Wine, and the start that their per-entry costs are measured from.
SCANNED_PROGRAMS = ("ZemraUnzip", "ZemraUnzip before", "miniunz", "bare start")
# On a failed update only this build leaves the tree as it found it.
FAILING_PROGRAMS = ("ZemraUnzip", "bare start")


def scanner_environment(library, dest):
    """The environment a program runs in under the stand-in scanner: every
    file written beneath dest is held up SCAN_DELAY_MS in close()."""
    env = dict(os.environ)
    env.update(LD_PRELOAD=library, SCANNER_FOLDER=os.path.realpath(dest),
               SCANNER_DELAY_MS=str(SCAN_DELAY_MS))
    return env


def run_once(command, out_path, peak_path, env=None):
    """Runs command; returns (seconds, CPU seconds, peak resident KiB, exit
    status). CPU seconds are user and system time of the process and its
    children (not Wine's server): unlike wall time, other jobs on the
    machine barely change them. The peak is the maximum resident set size
    that GNU time reports for its child (a process started straight from
    this script would also count this script's own size, which a fork
    copies). Under Wine the wine process becomes the Windows process, so
    for a Windows program this is its peak working set: it matches what
    GetProcessMemoryInfo reports as PeakWorkingSetSize inside the process."""
    with open(out_path, "wb") as out:
        start = time.perf_counter()
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_path] + command,
                                 stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                 env=env)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    with open(peak_path) as f:
        peak = int(f.read().split()[-1])
    return seconds, usage.ru_utime + usage.ru_stime, peak, child.returncode


def fresh_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


def wait_for_wine(bin_dir):
    """Starts and ends a bare Windows program, untimed. After a large tree
    made under Wine is deleted, the next Wine process start can stall for a
    second or more; this absorbs that before the clock starts."""
    subprocess.run(["wine", os.path.join(bin_dir, "bench-bare-start.exe")])


def in_turn(progs, run):
    """The programs in the order of round run: on odd rounds the tool and its
    baseline build trade places, so that neither always follows the same
    program (whoever runs right after a program that wrote a big tree pays
    for some of its writeback)."""
    names = [p[0] for p in progs]
    if run % 2 == 0 or "ZemraUnzip before" not in names:
        return progs
    order = list(progs)
    a, b = names.index("ZemraUnzip"), names.index("ZemraUnzip before")
    order[a], order[b] = order[b], order[a]
    return order


def copy_of(archive, manifest, dest):
    """Fills dest with the files of manifest as archive holds them (a
    failing archive's extra last entry left out), untimed, and lets the
    file system finish writing them."""
    with zipfile.ZipFile(archive) as source:
        for name in manifest["files"]:
            source.extract(name, dest)
    for folder in manifest["folders"]:
        os.makedirs(os.path.join(dest, folder), exist_ok=True)
    os.sync()


def measure(workload, progs, runs, scratch, bin_dir, settle_wine, scanner):
    """Runs every program on one workload, taking turns; returns per program
    {times, peaks, wrong}."""
    key, title, archive, scanned = workload
    with open(archive + ".json") as f:
        manifest = json.load(f)
    results = {name: {"times": [], "cpu": [], "peaks": [], "wrong": ""} for name, *_ in progs}
    for run in range(runs + 1):
        for name, native, check, command in in_turn(progs, run):
            dest = os.path.join(scratch, "dest")
            fresh_folder(dest)
            if key in OVER_A_COPY:
                copy_of(archive, manifest, dest)
                if check == "empty":
                    check = "full" # writes nothing over the copy
            if settle_wine:
                wait_for_wine(bin_dir)
            out_path = os.path.join(scratch, "output.txt")
            env = scanner_environment(scanner, dest) if scanned else None
            seconds, cpu, peak, status = run_once(command(archive, dest), out_path,
                                                  os.path.join(scratch, "peak.txt"), env)
            result = results[name]
            if run == 0:
                expected = 1603 % 256 if key in FAILING and name == "ZemraUnzip" else 0
                problem = "exit %d" % status if status != expected else check_tree(dest, manifest, check)
                if problem:
                    with open(out_path, "rb") as f:
                        tail = f.read()[-300:].decode("utf-8", "replace")
                    result["wrong"] = problem
                    print("  %s on %s: WRONG: %s %s" % (name, key, problem, tail.strip()),
                          file=sys.stderr)
            else:
                result["times"].append(seconds)
                result["cpu"].append(cpu)
                result["peaks"].append(peak)
            shutil.rmtree(dest, ignore_errors=True)
            # Let the file system finish with this run before the next.
            os.sync()
        print("  %s: round %d of %d done" % (key, run, runs), file=sys.stderr, flush=True)
    return results


# -------------------------------------------------------------------- table

def output_bytes(archive):
    with open(archive + ".json") as f:
        manifest = json.load(f)
    return sum(size for size, _ in manifest["files"].values()), \
        len(manifest["files"]) + len(manifest["folders"])


def fmt_ratio(x):
    return "%.2f" % x if x is not None else "-"


def report(workloads, all_results, progs, runs):
    lines = []
    native = {name: is_native for name, is_native, *_ in progs}
    summary = {}
    for key, title, archive, _ in workloads:
        results = all_results[key]
        total, entries = output_bytes(archive)
        med = {name: statistics.median(r["times"]) for name, r in results.items()}
        cpu = {name: statistics.median(r["cpu"]) for name, r in results.items()}
        peak = {name: max(r["peaks"]) / 1024 for name, r in results.items()}
        bare = med["bare start"]
        floors = "inflate floor" in med and "write floor" in med
        serial = med["inflate floor"] + med["write floor"] - bare if floors else None
        cpu_serial = cpu["inflate floor"] + cpu["write floor"] - cpu["bare start"] if floors else None
        summary[key] = {"zemra": med["ZemraUnzip"], "miniunz": med.get("miniunz"),
                        "inflate": med.get("inflate floor"),
                        "cpu_zemra": cpu["ZemraUnzip"], "cpu_miniunz": cpu.get("miniunz"),
                        "cpu_inflate": cpu.get("inflate floor"),
                        "peak": peak["ZemraUnzip"], "entries": entries, "bare": bare}
        lines.append("")
        lines.append("**%s** (%.1f MB out, %d entries)" % (title, total / 1e6, entries))
        lines.append("")
        lines.append("| program | median s | MB/s out | peak MiB | µs/entry | ZemraUnzip ÷ this "
                     "| CPU s | CPU ratio |")
        lines.append("|---|---:|---:|---:|---:|---:|---:|---:|")
        rows = [(name, med[name], cpu[name], peak[name], results[name]["wrong"])
                for name, *_ in progs if name in results]
        if floors:
            after_write = [row[0] for row in rows].index("write floor") + 1
            rows.insert(after_write, ("serial floor (inflate + write − bare)", serial, cpu_serial, None, ""))
        for name, seconds, cpu_seconds, peak_mib, wrong in rows:
            is_native = native.get(name, False)
            label = name + (" (native)" if is_native else "")
            if wrong:
                label += " — WRONG TREE: " + wrong
            rate = "%.0f" % (total / seconds / 1e6) if name not in ("bare start",) else "-"
            start_cost = 0 if is_native else bare
            per_entry = "%.0f" % ((seconds - start_cost) / entries * 1e6) \
                if name != "bare start" and entries >= 100 else "-"
            ratio = med["ZemraUnzip"] / seconds if name != "ZemraUnzip" and not wrong else None
            cpu_ratio = cpu["ZemraUnzip"] / cpu_seconds \
                if name != "ZemraUnzip" and not wrong and cpu_seconds > 0 else None
            lines.append("| %s | %.3f | %s | %s | %s | %s | %.3f | %s |" % (
                label, seconds, rate, "%.1f" % peak_mib if peak_mib is not None else "-",
                per_entry, fmt_ratio(ratio), cpu_seconds, fmt_ratio(cpu_ratio)))
    return lines, summary


def call_costs(bin_dir, scratch, count):
    """The cost of each platform call that one entry can need, measured by a
    Windows program on fresh names (count calls each)."""
    dest = os.path.join(scratch, "calls")
    fresh_folder(dest)
    result = subprocess.run(["wine", os.path.join(bin_dir, "bench-call-costs.exe"),
                             windows_path(dest), str(count)],
                            capture_output=True, text=True)
    shutil.rmtree(dest, ignore_errors=True)
    lines = ["", "**Platform calls under Wine** (µs per call, %d calls each on fresh names):" % count, "",
             "| call | µs |", "|---|---:|"]
    costs = {}
    for line in result.stdout.splitlines():
        name, _, micros = line.rpartition(" ")
        costs[name] = float(micros) / 1e6
        lines.append("| %s | %s |" % (name, micros))
    # Process starts, taking turns: a bare program, and one importing
    # shell32, for what the shell's folder creation would cost at start.
    starts = {"bare": [], "shell": []}
    for _ in range(11):
        for kind in starts:
            began = time.perf_counter()
            subprocess.run(["wine", os.path.join(bin_dir, "bench-%s-start.exe" % kind)])
            starts[kind].append(time.perf_counter() - began)
    extra = statistics.median(starts["shell"][1:]) - statistics.median(starts["bare"][1:])
    costs["shell32 start"] = extra
    lines.append("| process start importing shell32, beyond a bare start (median of 10) | %.1f |"
                 % (extra * 1e6))
    return lines, costs


def targets(summary):
    lines = ["", "**Targets** (ratios of medians):", ""]

    def check(text, value, limit, cpu_value):
        lines.append("- %s: %.2f (target ≤ %.2f) %s; in CPU time %.2f" % (
            text, value, limit, "met" if value <= limit else "NOT MET", cpu_value))

    # key: (text, limit against the inflate floor, limit against miniunz)
    limits = {"large": ("large deflated entry", 1.05, 0.75),
              "stored": ("stored archive", None, 0.70),
              "small": ("small files", None, 0.55),
              "tree": ("real tree", None, 0.70),
              "node": ("Node payload", None, 0.55),
              "node+update": ("Node payload over a copy of itself (miniunz writing in place)", None, 0.90),
              "small+scanner": ("small files, scanner on close", None, 0.35),
              "node+scanner": ("Node payload, scanner on close", None, 0.35)}
    for key, (text, inflate_limit, miniunz_limit) in limits.items():
        if key not in summary:
            continue
        s = summary[key]
        if inflate_limit:
            check("%s, ZemraUnzip ÷ inflate floor" % text, s["zemra"] / s["inflate"], inflate_limit,
                  s["cpu_zemra"] / s["cpu_inflate"])
        check("%s, ZemraUnzip ÷ miniunz" % text, s["zemra"] / s["miniunz"], miniunz_limit,
              s["cpu_zemra"] / s["cpu_miniunz"])
    if "node" in summary and "node+update" in summary:
        fresh, update = summary["node"], summary["node+update"]
        lines.append("- Node payload over a copy of itself ÷ into an empty folder, ZemraUnzip: %.2f; in CPU "
                     "time %.2f" % (update["zemra"] / fresh["zemra"], update["cpu_zemra"] / fresh["cpu_zemra"]))
    if "node+update" in summary and "node+fail" in summary:
        lines.append("- a failed update of the Node payload, undone: %.2f s, %.2f s more than the "
                     "update that succeeds" % (summary["node+fail"]["zemra"],
                                               summary["node+fail"]["zemra"] - summary["node+update"]["zemra"]))
    if summary:
        highest = max(summary, key=lambda key: summary[key]["peak"])
        peak = summary[highest]["peak"]
        lines.append("- peak memory of ZemraUnzip, highest on any workload (%s): %.1f MiB "
                     "(target ≤ 16 MiB) %s" % (highest, peak, "met" if peak <= 16 else "NOT MET"))
    if "mem16" in summary and "large" in summary:
        small, large = summary["mem16"]["peak"], summary["large"]["peak"]
        apart = abs(large - small)
        lines.append("- peak memory, 16 MiB archive %.1f MiB, large archive %.1f MiB: %.2f MiB "
                     "apart (target ≤ 0.5 MiB) %s" % (small, large, apart,
                                                     "met" if apart <= 0.5 else "NOT MET"))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="build folder with bin/*.exe and wineprefix")
    parser.add_argument("--cache", default=os.path.join(
        os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")), "zemraunzip-bench"))
    parser.add_argument("--quick", action="store_true", help="smaller workloads, about a minute")
    parser.add_argument("--runs", type=int, default=5, help="counted runs after the warm-up")
    parser.add_argument("--only", help="comma-separated workload keys "
                        "(large,stored,small,tree,node,mem16,small+scanner,node+scanner,"
                        "node+update,node+fail)")
    parser.add_argument("--baseline", help="another build's ZemraUnzip.exe, timed in turns with "
                        "this build's as \"ZemraUnzip before\"")
    parser.add_argument("--scanner", required=True,
                        help="the stand-in scanner, a native library preloaded into Wine")
    args = parser.parse_args()

    mode = "quick" if args.quick else "full"
    workloads = prepare_workloads(args.cache, mode)
    settle_archive = dict((key, path) for key, _, path, _ in workloads)["mem16"]
    if args.only:
        keep = args.only.split(",")
        workloads = [w for w in workloads if w[0] in keep]
    bin_dir = os.path.join(args.build, "bin")
    # A Wine prefix of the benchmark's own, so that tests running in the
    # same build share no Wine server with it; made on first use. One
    # server serves the whole run, started before anything is timed; it
    # ends itself a minute after the last Windows program.
    os.environ["WINEPREFIX"] = os.path.join(args.build, "bench-wineprefix")
    wine_run = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake", "wine-run.sh")
    subprocess.run([wine_run, os.path.join(bin_dir, "bench-bare-start.exe")], check=True)
    os.environ.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    subprocess.run(["wineserver", "-p60"])
    # The first programs of a Wine session pay for starting its services;
    # a few untimed runs of the tool let them settle.
    settle = os.path.join(args.cache, "scratch", "settle")
    for _ in range(3):
        fresh_folder(settle)
        subprocess.run(["wine", os.path.join(bin_dir, "ZemraUnzip.exe"),
                        windows_path(settle_archive), windows_path(settle)])
    shutil.rmtree(settle, ignore_errors=True)

    scratch = os.path.join(args.cache, "scratch")
    os.makedirs(scratch, exist_ok=True)
    progs = programs(bin_dir, args.baseline and os.path.abspath(args.baseline))
    all_results = {}
    started = time.time()
    for workload in workloads:
        scanned = workload[3]
        timed = progs
        if workload[0] in FAILING:
            timed = [p for p in progs if p[0] in FAILING_PROGRAMS]
        elif scanned or workload[0] in OVER_A_COPY:
            timed = [p for p in progs if p[0] in SCANNED_PROGRAMS]
        # The quick workloads make trees too small for the stall.
        all_results[workload[0]] = measure(workload, timed, args.runs, scratch, bin_dir,
                                           not args.quick, args.scanner)
    lines, summary = report(workloads, all_results, progs, args.runs)
    call_lines, _ = call_costs(bin_dir, scratch, 100 if args.quick else 500)
    lines += call_lines
    load = os.getloadavg()
    header = ["Benchmark of %s, %s, %d counted runs after a warm-up, medians; "
              "load average at the end %.2f %.2f %.2f on %d cores; took %.0f s." % (
                  mode, time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), args.runs,
                  load[0], load[1], load[2], os.cpu_count(), time.time() - started)]
    text = "\n".join(header + lines + targets(summary)) + "\n"
    with open(os.path.join(args.cache, "latest-%s.md" % mode), "w") as out:
        out.write(text)
    print(text)


if __name__ == "__main__":
    main()
