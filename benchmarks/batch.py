"""The native file batch alone (`run_file_batch`, no Python) on many small files.

Builds the C++ driver `pellomantix_batch_bench` and runs it on the 2,000 files of about
4 KB from python3-doc (half .txt, half .md; `corpus.small_files`) with one pool thread and
with one per logical CPU, for max_tokens 2**40 (one chunk a file) and 64 (many chunks).
Beside the wall times, the processor time of a run (all threads) splits the speedup into
its two factors: how many threads were busy on average, and how much more processor time
the same files took with all threads at work than with one (shared caches, memory, the
kernel's locks). And on one thread, the two halves of `chunk_file` apart: reading every
file (open, fstat, read to the end, close, UTF-8 check) and converting and chunking the
texts from memory; then the second half on as many threads as the pool has, outside it,
already running: the speedup that the machine itself gives that work.
Before any figure is shown, the chunks of both runs are compared with each other and, when
the package is installed, with those of `pellomantix.chunk_files`. Run from the repository
root:

    python benchmarks/batch.py [--runs 9] [--threads N] [--count 2000] [--size 4096] [--pin CPU]

With --pin, the one-thread runs are held to that logical CPU (on a shared machine an
unpinned pool thread may land on a busy one).
"""

from __future__ import annotations

import argparse
import hashlib
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import corpus  # noqa: E402
from engine import build_driver  # noqa: E402

BUDGETS = (2**40, 64)


def native(driver: Path, manifest: Path, max_tokens: int, threads: int, runs: int,
           dump: Path, cpu: int | None = None) -> dict[str, float]:
    pin = None if cpu is None else lambda: os.sched_setaffinity(0, {cpu})
    out = subprocess.run(
        [str(driver), str(manifest), str(max_tokens), str(threads), str(runs), str(dump)],
        check=True, capture_output=True, text=True, preexec_fn=pin).stdout
    return {name: float(value) for name, value in (line.split() for line in out.splitlines())}


def chunk_files_dump(paths: list[str], max_tokens: int) -> bytes | None:
    """The records of `pellomantix.chunk_files` in the driver's dump format, or None when
    the package is not installed."""
    try:
        import pellomantix
    except ImportError:
        return None
    number = {path: i for i, path in enumerate(paths)}
    out = []
    for chunk in pellomantix.chunk_files(paths, max_tokens):
        text = chunk.text.encode("utf-8")
        head = (f"{number[chunk.metadata['source_file']]} {chunk.index} {chunk.start} "
                f"{chunk.end} {len(text)}\n")
        out += [head.encode("ascii"), text, b"\n"]
    return b"".join(out)


def digest(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()[:16]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--threads", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--size", type=int, default=4096)
    parser.add_argument("--pin", type=int, help="the logical CPU of the one-thread runs")
    args = parser.parse_args()

    paths = [str(p) for p in corpus.small_files(args.count, args.size)]
    driver = build_driver("pellomantix_batch_bench")
    load = ", ".join(f"{x:.1f}" for x in os.getloadavg())
    with tempfile.TemporaryDirectory() as scratch:
        manifest = Path(scratch) / "manifest.txt"
        manifest.write_text("\n".join(paths) + "\n", encoding="utf-8")
        rows = []
        for max_tokens in BUDGETS:
            figures, digests = {}, set()
            for threads in (1, args.threads):
                dump = Path(scratch) / f"dump-{threads}"
                cpu = args.pin if threads == 1 else None
                figures[threads] = native(driver, manifest, max_tokens, threads, args.runs, dump,
                                          cpu)
                digests.add(digest(dump.read_bytes()))
            reference = chunk_files_dump(paths, max_tokens)
            if reference is not None:
                digests.add(digest(reference))
            if len(digests) != 1:
                raise SystemExit(f"max_tokens {max_tokens}: the runs disagree ({digests})")
            rows.append((max_tokens, figures, digests.pop(), reference is not None))

    mb = rows[0][1][1]["bytes"] / 1e6
    pinned = "" if args.pin is None else f"; one thread on CPU {args.pin}"
    print(f"corpus: {len(paths)} files, {mb:.1f} MB (python3-doc, half .txt, half .md); "
          f"best and median of {args.runs} runs; load average before: {load}{pinned}")
    print(f"\n{'max_tokens':>14s}{'chunks':>8s}{'1 thread':>20s}{f'{args.threads} threads':>20s}"
          f"{'speedup':>9s}  chunks' sha256")
    for max_tokens, figures, chunks_digest, checked in rows:
        one, many = figures[1], figures[args.threads]
        cells = [f"{1000 * f['best']:6.1f} ms {mb / f['best']:6.1f} MB/s" for f in (one, many)]
        print(f"{max_tokens:>14d}{int(one['chunks']):>8d}{cells[0]:>20s}{cells[1]:>20s}"
              f"{one['best'] / many['best']:8.1f}x  {chunks_digest}"
              + ("" if checked else " (chunk_files not installed: not compared)"))
        print(f"{'median':>22s}{1000 * one['median']:9.1f} ms{'':10s}"
              f"{1000 * many['median']:6.1f} ms{'':10s}"
              f"{one['median'] / many['median']:5.1f}x")
    print(f"\n{'max_tokens':>14s}  busy threads of {args.threads} (median run)  "
          "processor time per file, all threads against one")
    for max_tokens, figures, _, _ in rows:
        one, many = figures[1], figures[args.threads]
        print(f"{max_tokens:>14d}  {many['cpu'] / many['median']:28.1f}  "
              f"{many['cpu'] / one['cpu']:14.2f}x")
    print(f"\n{'max_tokens':>14s}  one thread, best: reading the files   converting and chunking "
          f"in memory   the same on {args.threads} threads already running")
    for max_tokens, figures, _, _ in rows:
        one, many = figures[1], figures[args.threads]
        print(f"{max_tokens:>14d}  {1000 * one['read']:28.1f} ms  {1000 * one['convert']:22.1f} ms"
              f"  {1000 * many['convert_spread']:19.2f} ms, "
              f"{one['convert'] / many['convert_spread']:4.1f}x")
    print("(the last: without the pool or file reading, the speedup that this machine gives the "
          "library's own work)")
    print(f"\ntarget: speedup {0.8 * args.threads:.1f}x (0.8 per thread)")


if __name__ == "__main__":
    main()
