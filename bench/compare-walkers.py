#!/usr/bin/env python3
"""Times quarrow-walk beside other walkers doing the same job, in paired rounds.

usage: compare-walkers.py [--cold] RUNS TREE NAMEPART [TREE NAMEPART ...]

Each round runs every command once, one after the other, in an order that
turns from round to round, so that a change in the machine's load touches all
of them alike; the table gives each command's median time and the median over
the rounds of quarrow-walk's time over its time. Before timing, each command's
output is checked against quarrow-walk's: the same names, as many times each.
Timed output goes to /dev/null. Environment: QUARROW_WALK, QUARROW_FLOOR, and
LC_ALL=C.UTF-8 as bench/env.sh sets it; QUARROW_BEFORE, a quarrow-walk of
another commit, which joins the rounds and must write the very same bytes.

--cold: the page cache is dropped before every run (root only), and fd runs
with 8 and 32 threads, as it does by default on a machine of more cores.
"""
import collections
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

LOCALE = "C.UTF-8"


def fail(message):
    sys.exit(f"compare-walkers: {message}")


def fd_program():
    program = shutil.which("fdfind") or shutil.which("fd")
    if not program:
        fail("fd (fdfind) is missing; make deps installs it")
    return program


def commands(tree, part, walk, floor, cold=False):
    """(name, argv, lists names) for every command compared. Each lists the
    entries whose name holds the name part, ignoring case, hidden ones too,
    and descends into no hidden folder: what quarrow-walk lists."""
    pattern = f"*{part}*"
    # A hidden entry is printed when it matches and never descended into.
    find_args = [tree, "-mindepth", "1",
                 "(", "-name", ".*", "(", "-iname", pattern, "-print", ",", "-prune", ")",
                 "-o", "-iname", pattern, "-print", ")"]
    # fd still reads each hidden folder to leave out what is inside it; the
    # others do not open them.
    fd_args = ["--no-ignore", "--hidden", "--ignore-case", "--exclude", "**/.*/*", part, tree]
    listed = [("quarrow-walk", [walk, tree, part, ""], True)]
    before = os.environ.get("QUARROW_BEFORE")
    if before:
        listed.append(("quarrow-walk before", [before, tree, part, ""], True))
    if cold:
        # Cold, the walk waits for the disk: fd's threads keep it busy.
        return listed + [
            ("bfs", ["bfs", *find_args], True),
            ("fd -j8", [fd_program(), "-j8", *fd_args], True),
            ("fd -j32", [fd_program(), "-j32", *fd_args], True),
        ]
    return listed + [
        ("floor (openat + getdents64)", [floor, tree], False),
        ("bfs", ["bfs", *find_args], True),
        ("GNU find", ["find", *find_args], True),
        # One thread, as every other command here.
        ("fd -j1", [fd_program(), "-j1", *fd_args], True),
    ]


def version(argv):
    """The first line of the program's --version, for the programs that are not ours."""
    program = argv[0]
    if shutil.which(program) is None:
        fail(f"{program} is missing; make deps installs it")
    if "quarrow" in os.path.basename(program):
        return None
    out = subprocess.run([program, "--version"], capture_output=True, text=True, check=False)
    line = out.stdout.strip().splitlines()[0] if out.stdout.strip() else ""
    if out.returncode != 0 or not line:
        fail(f"{program} --version gave no version: {out.stderr.strip()}")
    return line


NULL = os.open(os.devnull, os.O_WRONLY)


def drop_caches():
    """Empties the page cache, the directory entries and the inodes."""
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w", encoding="ascii") as control:
        control.write("3\n")


COLD = False


def timed(argv):
    """Seconds the command took; cold, the caches are dropped first."""
    if COLD:
        drop_caches()
    # posix_spawn rather than subprocess: it costs the walkers' measure far less.
    actions = [(os.POSIX_SPAWN_DUP2, NULL, 1), (os.POSIX_SPAWN_DUP2, NULL, 2)]
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    took = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        fail(f"{' '.join(argv)} failed")
    return took


def check_same_bytes(listed):
    """quarrow-walk before and now write the same bytes, in the same order,
    warm and (in cold mode) each from a cold cache as well."""
    ours = [(name, argv) for name, argv, _ in listed if name.startswith("quarrow-walk")]
    expected = subprocess.run(ours[0][1], stdout=subprocess.PIPE, check=True).stdout
    for name, argv in ours:
        for cold in [False, True] if COLD else [False]:
            if cold:
                drop_caches()
            out = subprocess.run(argv, stdout=subprocess.PIPE, check=True).stdout
            if out != expected:
                fail(f"{name} writes other bytes than quarrow-walk{' cold' if cold else ''}")


def listed_names(argv):
    """The bare names the command prints, each with how often it does."""
    out = subprocess.run(argv, stdout=subprocess.PIPE, check=True).stdout
    # fd ends the folders it prints with a "/".
    return collections.Counter(line.rstrip(b"/").rsplit(b"/", 1)[-1] for line in out.splitlines())


def check_same_names(listed):
    ours = None
    for name, argv, lists in listed:
        if not lists:
            continue
        names = listed_names(argv)
        if ours is None:
            ours = names
        elif names != ours:
            extra, missing = names - ours, ours - names
            fail(f"{name} lists other names than quarrow-walk: "
                 f"{sum(extra.values())} more (say {list(extra)[:3]}), "
                 f"{sum(missing.values())} fewer (say {list(missing)[:3]})")
    return sum(ours.values())


def peak_megabytes(argv):
    """The command's peak memory, as GNU time reports it: a child of this
    process would count this process's own memory as well."""
    with tempfile.NamedTemporaryFile("r") as report:
        if COLD:
            drop_caches()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        return int(report.read().split()[-1]) / 1024


def compare(runs, tree, part, walk, floor):
    listed = commands(tree, part, walk, floor, COLD)
    # Also warms the page cache and the directory entries.
    count = check_same_names(listed)
    check_same_bytes(listed)
    times = {name: [] for name, _, _ in listed}
    peaks = {name: peak_megabytes(argv) for name, argv, _ in listed}
    for round_ in range(runs):
        # Each command comes after each other in turn: what one leaves in the
        # caches favours no command in particular.
        shift = round_ % len(listed)
        for name, argv, _ in listed[shift:] + listed[:shift]:
            times[name].append(timed(argv))
    ours = times["quarrow-walk"]
    state = "cold (page cache dropped before every run)" if COLD else "warm"
    print(f"\n{tree}, name part \"{part}\", {count:,} names, {runs} paired rounds, {state}\n")
    print("| command | median | quarrow-walk / command (median of rounds) | peak memory |")
    print("|---|---|---|---|")
    for name, _, _ in listed:
        ratios = [a / b for a, b in zip(ours, times[name])]
        shown = "1" if name == "quarrow-walk" else f"{statistics.median(ratios):.2f}"
        print(f"| {name} | {statistics.median(times[name]) * 1000:.0f} ms | {shown} "
              f"| {peaks[name]:.1f} MB |")


def main(argv):
    global COLD
    if len(argv) > 1 and argv[1] == "--cold":
        if os.geteuid() != 0:
            fail("--cold drops the page cache, which only root may do")
        COLD = True
        argv = argv[:1] + argv[2:]
    if len(argv) < 4 or len(argv) % 2 != 0:
        sys.exit(__doc__.strip().splitlines()[2])
    if os.environ.get("LC_ALL") != LOCALE:
        fail(f"LC_ALL must be {LOCALE}, as bench/env.sh sets it, for figures that compare")
    runs = int(argv[1])
    walk = os.environ.get("QUARROW_WALK", "build/release/bin/quarrow-walk")
    floor = os.environ.get("QUARROW_FLOOR", "build/release/bin/quarrow-floor")
    for name, command, _ in commands(argv[2], argv[3], walk, floor, COLD):
        line = version(command)
        if line:
            print(f"{name}: {line}")
    for tree, part in zip(argv[2::2], argv[3::2]):
        compare(runs, tree, part, walk, floor)


if __name__ == "__main__":
    main(sys.argv)
