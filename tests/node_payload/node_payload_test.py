"""The benchmark's Node payload extracted by the tool into a destination 200
characters deep, so that its deepest file passes 300 characters (its
longest name has 110): every file
(size and CRC-32) and every folder exactly, nothing else, exit code 0 and a
run log of six lines. The archive and its manifest are made by the
benchmark's own code (bench/bench.py), into its cache."""
import argparse
import json
import os
import shutil
import subprocess
import sys


def windows_path(unix_path):
    """A Unix path as Windows programs under Wine see it, on drive Z:."""
    return "Z:" + unix_path.replace("/", "\\")


def deep_destination(work, length):
    """A folder beneath work whose Windows path has exactly length characters."""
    path = os.path.join(work, "dest")
    letter = 0
    while len(windows_path(path)) < length:
        room = length - len(windows_path(path)) - 1
        size = room if room <= 100 else (90 if room - 100 < 2 else 100)
        path = os.path.join(path, chr(ord("a") + letter % 26) * size)
        letter += 1
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--bench", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--cache", default=os.path.join(
        os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")), "zemraunzip-bench"))
    args = parser.parse_args()
    args.work = os.path.abspath(args.work)

    sys.path.insert(0, args.bench)
    import bench  # the benchmark's workloads

    archive = os.path.join(args.cache, "full", "node.zip")
    if not os.path.exists(archive):
        os.makedirs(os.path.dirname(archive), exist_ok=True)
        bench.make_node(archive, args.cache, None)
    with open(archive + ".json") as f:
        manifest = json.load(f)

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    dest = deep_destination(args.work, 200)
    assert len(windows_path(dest)) == 200
    longest = max(len(windows_path(dest)) + 1 + len(name) for name in manifest["files"])
    print("destination of %d characters, deepest file %d characters" % (len(windows_path(dest)), longest))
    assert longest > 300, longest

    # zemra-run (beside the tool) passes the arguments exactly and reports
    # the full exit code and the lines the run added to the run log.
    runner = os.path.join(os.path.dirname(args.tool), "zemra-run.exe")
    env = dict(os.environ, ZEMRA_ARGUMENTS='"%s" "%s"' % (windows_path(archive), windows_path(dest)))
    run = subprocess.run([args.wine, runner], env=env, capture_output=True, text=True)
    # The log's CR LF reach the pipe through the C runtime's text mode.
    report = [line for line in run.stdout.replace("\r", "").split("\n") if line]
    failures = []
    if run.returncode != 0 or not report or report[0] != "Exit code: 0":
        failures.append("run: %r %r" % (run.returncode, report[:1]))
    if len(report) != 2 + 6:
        failures.append("run log: %r" % report[2 + 6:])

    files, folders = bench.tree_on_disk(dest, True)
    expected_files = manifest["files"]
    expected_folders = set(manifest["folders"])
    for name in sorted(set(expected_files) - set(files))[:10]:
        failures.append("missing file " + name)
    for name in sorted(set(files) - set(expected_files))[:10]:
        failures.append("extra file " + name)
    for name in sorted(n for n in expected_files if n in files and files[n] != expected_files[n])[:10]:
        failures.append("wrong content " + name)
    for name in sorted(expected_folders ^ folders)[:10]:
        failures.append("folder differs " + name)
    print("%d files, %d folders extracted" % (len(files), len(folders)))
    shutil.rmtree(args.work, ignore_errors=True)
    for failure in failures:
        print("FAILED: " + failure)
    print("%d passed, %d failed" % (1 if not failures else 0, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
