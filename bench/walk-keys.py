#!/usr/bin/env python3
"""Types a word key by key into quarrow-walk --keys, each key once the answer
to the one before has ended, and times each answer from outside.

usage: walk-keys.py QUARROW_WALK FOLDER WORD

Prints one line: "first_key_s S later_keys_s S,S,... later_median_s S names N",
N being the names the last key listed. The names go through a pipe, NUL-ended,
and are counted, not kept.
"""
import os
import statistics
import subprocess
import sys
import time


def answer(out):
    """Reads one key's answer: its names, up to the empty name that ends it."""
    names = 0
    last = b"\0"  # an answer's first NUL may be its end
    while True:
        chunk = os.read(out, 1 << 20)
        if not chunk:
            sys.exit("walk-keys: quarrow-walk ended in the middle of an answer")
        ends = (last + chunk).find(b"\0\0")
        if ends >= 0:
            return names + (last + chunk)[1:ends + 1].count(b"\0")
        names += chunk.count(b"\0")
        last = chunk[-1:]


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    walk, folder, word = sys.argv[1:]
    process = subprocess.Popen([walk, "--keys", "-0", "--", folder, ""], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, bufsize=0)
    seconds, names = [], 0
    for keys in range(1, len(word) + 1):
        start = time.perf_counter()
        process.stdin.write(word[:keys].encode() + b"\0")
        names = answer(process.stdout.fileno())
        seconds.append(time.perf_counter() - start)
    process.stdin.close()
    if process.wait() != 0:
        sys.exit(f"walk-keys: quarrow-walk ended with status {process.returncode}")
    later = seconds[1:]
    print(f"first_key_s {seconds[0]:.4f} later_keys_s {','.join(f'{s:.4f}' for s in later)} "
          f"later_median_s {statistics.median(later) if later else 0:.4f} names {names}")


if __name__ == "__main__":
    main()
