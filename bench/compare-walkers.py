#!/usr/bin/env python3
"""Times quarrow-walk beside other walkers doing the same job, in paired rounds.

usage: compare-walkers.py RUNS TREE NAMEPART [TREE NAMEPART ...]

Each round runs every command once, one after the other, in an order that
turns from round to round, so that a change in the machine's load touches all
of them alike; the table gives each command's
median time and the median over the rounds of quarrow-walk's time over its
time. Output goes to /dev/null. Environment: QUARROW_WALK, QUARROW_FLOOR.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def commands(tree, part, walk, floor):
    pattern = f"*{part}*"
    listed = [
        ("quarrow-walk", [walk, tree, part, ""]),
        ("floor (openat + getdents64)", [floor, tree]),
        ("bfs", ["bfs", tree, "-path", "*/.*", "-prune", "-o", "-iname", pattern, "-print"]),
        ("GNU find", ["find", tree, "-path", "*/.*", "-prune", "-o", "-iname", pattern, "-print"]),
    ]
    fd = shutil.which("fdfind") or shutil.which("fd")
    if fd:
        # One thread, as every other command here; fd skips hidden entries of
        # its own accord, which spares it the hidden matches the others list.
        listed.append(("fd -j1", [fd, "-j1", "--no-ignore", "--ignore-case", part, tree]))
    return [(name, argv) for name, argv in listed if shutil.which(argv[0])]


NULL = os.open(os.devnull, os.O_WRONLY)


def timed(argv):
    """Seconds the command took."""
    # posix_spawn rather than subprocess: it costs the walkers' measure far less.
    actions = [(os.POSIX_SPAWN_DUP2, NULL, 1), (os.POSIX_SPAWN_DUP2, NULL, 2)]
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    os.waitpid(pid, 0)
    return time.perf_counter() - start


def peak_megabytes(argv):
    """The command's peak memory, as GNU time reports it: a child of this
    process would count this process's own memory as well."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        return int(report.read().split()[-1]) / 1024


def compare(runs, tree, part, walk, floor):
    listed = commands(tree, part, walk, floor)
    for _, argv in listed:  # warm the page cache and the directory entries
        timed(argv)
    times = {name: [] for name, _ in listed}
    peaks = {name: peak_megabytes(argv) for name, argv in listed}
    for round_ in range(runs):
        # Each command comes after each other in turn: what one leaves in the
        # caches favours no command in particular.
        shift = round_ % len(listed)
        for name, argv in listed[shift:] + listed[:shift]:
            times[name].append(timed(argv))
    ours = times["quarrow-walk"]
    print(f"\n{tree}, name part \"{part}\", {runs} paired rounds\n")
    print("| command | median | quarrow-walk / command (median of rounds) | peak memory |")
    print("|---|---|---|---|")
    for name, _ in listed:
        ratios = [a / b for a, b in zip(ours, times[name])]
        shown = "1" if name == "quarrow-walk" else f"{statistics.median(ratios):.2f}"
        print(f"| {name} | {statistics.median(times[name]) * 1000:.0f} ms | {shown} "
              f"| {peaks[name]:.1f} MB |")


def main(argv):
    if len(argv) < 4 or len(argv) % 2 != 0:
        sys.exit(__doc__.strip().splitlines()[2])
    runs = int(argv[1])
    walk = os.environ.get("QUARROW_WALK", "build/release/bin/quarrow-walk")
    floor = os.environ.get("QUARROW_FLOOR", "build/release/bin/quarrow-floor")
    for tree, part in zip(argv[2::2], argv[3::2]):
        compare(runs, tree, part, walk, floor)


if __name__ == "__main__":
    main(sys.argv)
