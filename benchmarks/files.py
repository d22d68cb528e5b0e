"""`chunk_files()` throughput over thousands of .txt and .md files from python3-doc.

Times `pellomantix.chunk_files()` with one worker thread and with one per logical CPU
(each in its own interpreter, since the worker pool is sized once per process by
PELLOMANTIX_NUM_THREADS), and, with all CPUs, the obvious alternative in Python: a
`concurrent.futures.ThreadPoolExecutor` that reads each file and calls
`pellomantix.chunk()` on its text. Two more figures explain the speedup: the serial part
(making the Chunk objects with the interpreter lock held, timed as `chunk()` making as
many one-token chunks) with the bound it sets, and the parallelism that the machine
gives at the moment (`hashlib.sha256`, which releases the lock, in as many Python
threads). Run from the repository root after installing the package:

    python benchmarks/files.py [--count 2400] [--runs 5] [--threads N] [--max-tokens 256]
"""

from __future__ import annotations

import argparse
import concurrent.futures
import hashlib
import json
import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import corpus  # noqa: E402


def best_of(runs: int, fn) -> tuple[float, object]:
    best, result = float("inf"), None
    for _ in range(runs):
        t0 = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - t0)
    return best, result


def executor_map(fn, items, workers: int) -> list:
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(fn, items))


def executor_chunks(paths: list[Path], max_tokens: int, workers: int) -> list:
    import pellomantix

    def read_and_chunk(path: Path):
        return pellomantix.chunk(path.read_text(encoding="utf-8"), max_tokens)

    return [c for chunks in executor_map(read_and_chunk, paths, workers) for c in chunks]


def object_seconds(chunks: int, runs: int) -> float:
    """Making (and dropping) `chunks` Chunk objects: one-token chunks of a tiny text."""
    import pellomantix

    text = "a " * chunks
    return best_of(runs, lambda: pellomantix.chunk(text, 1))[0]


def cpu_scaling(threads: int, runs: int) -> float:
    """Speedup of `threads` Python threads over one, each hashing its own 256 KB block 64
    times (hashlib releases the interpreter lock; the block stays in the core's cache):
    the parallelism that this machine gives right now."""
    blocks = [bytes([i]) * 256_000 for i in range(threads)]
    digest = lambda block: [hashlib.sha256(block).digest() for _ in range(64)]  # noqa: E731
    one = best_of(runs, lambda: [digest(b) for b in blocks])[0]
    return one / best_of(runs, lambda: executor_map(digest, blocks, threads))[0]


def worker(args) -> None:
    """One measurement in this interpreter, whose pool has args.worker threads."""
    import pellomantix

    paths = [str(p) for p in corpus.many_files(args.count)]
    pellomantix.chunk_files(paths, args.max_tokens)  # makes the pool, warms the page cache
    seconds, chunks = best_of(args.runs, lambda: pellomantix.chunk_files(paths, args.max_tokens))
    figures = {"chunk_files": seconds, "chunks": len(chunks)}
    if args.executor:
        plain = [Path(p) for p in paths]
        seconds, theirs = best_of(
            args.runs, lambda: executor_chunks(plain, args.max_tokens, args.worker))
        figures.update(executor=seconds, executor_chunks=len(theirs),
                       objects=object_seconds(len(chunks), args.runs),
                       cpu_scaling=cpu_scaling(args.worker, args.runs))
    print(json.dumps(figures))


def measure(threads: int, args, executor: bool) -> dict:
    command = [sys.executable, __file__, "--worker", str(threads), "--count", str(args.count),
               "--runs", str(args.runs), "--max-tokens", str(args.max_tokens)]
    command += ["--executor"] if executor else []
    env = dict(os.environ, PELLOMANTIX_NUM_THREADS=str(threads))
    out = subprocess.run(command, env=env, check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=2400, help="at least this many files")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--max-tokens", type=int, default=256)
    parser.add_argument("--threads", type=int, default=os.cpu_count() or 1,
                        help="the thread count of the parallel runs")
    parser.add_argument("--worker", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--executor", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        worker(args)
        return

    paths = corpus.many_files(args.count)
    mb = sum(p.stat().st_size for p in paths) / 1e6
    markdown = sum(1 for p in paths if p.suffix == ".md")
    print(f"corpus: {len(paths)} files ({len(paths) - markdown} .txt, {markdown} .md), "
          f"{mb:.1f} MB from python3-doc; max_tokens {args.max_tokens}, best of {args.runs}")

    one = measure(1, args, executor=False)
    many = measure(args.threads, args, executor=True)
    print(f"\n{'':34s}{'seconds':>9s}{'files/s':>10s}{'MB/s':>9s}")
    rows = [
        ("chunk_files, 1 thread", one["chunk_files"]),
        (f"chunk_files, {args.threads} threads", many["chunk_files"]),
        (f"ThreadPoolExecutor + chunk, {args.threads}", many["executor"]),
    ]
    for label, seconds in rows:
        print(f"  {label:32s}{seconds:9.3f}{len(paths) / seconds:10.0f}{mb / seconds:9.1f}")
    speedup = one["chunk_files"] / many["chunk_files"]
    print(f"\nspeedup with {args.threads} threads: {speedup:.1f}x "
          f"(target {0.9 * args.threads:.1f}x, 0.9 per thread)")
    serial = many["objects"]
    bound = one["chunk_files"] / (serial + (one["chunk_files"] - serial) / args.threads)
    print(f"  serial part, {many['chunks']} Chunk objects made and dropped with the lock held: "
          f"{1000 * serial:.1f} ms a call, which bounds the speedup at {bound:.1f}x")
    print(f"  hashlib.sha256 in {args.threads} Python threads: {many['cpu_scaling']:.1f}x "
          "(the parallelism this machine gives right now)")
    print(f"chunk_files against ThreadPoolExecutor + chunk: "
          f"{many['executor'] / many['chunk_files']:.1f}x faster")
    print(f"chunks: {many['chunks']} (chunk_files), {many['executor_chunks']} (executor; "
          ".md files chunked as their raw Markdown)")


if __name__ == "__main__":
    main()
