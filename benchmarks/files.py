"""`chunk_files()` throughput over thousands of .txt and .md files from python3-doc.

Three cases, each timed with one worker thread and with one per logical CPU (each run in
its own interpreter, since the worker pool is sized once per process by
PELLOMANTIX_NUM_THREADS): the many-files corpus (about 2,400 files, max_tokens 256), and
2,000 files of about 4 KB (half .txt, half .md) with max_tokens 2**40 (one chunk a file)
and with 64 (many chunks). With all CPUs the many-files case is also run the obvious way
in Python: a `concurrent.futures.ThreadPoolExecutor` that reads each file and calls
`pellomantix.chunk()` on its text.

The speedup is bounded by what runs serially on the calling thread: taking the paths out
of the list, the making of the Chunk objects with the interpreter lock held after the
batch, and the dropping of the previous call's. While the batch runs, that thread sleeps,
so its processor time over a call (`time.thread_time`) is that serial part, measured on
the real chunks: s1 with one pool thread, sN with N. Their texts were made on the pool's
threads, so the serial part of a parallel run also waits for memory that other cores
wrote. It bounds the speedup at t1 / (sN + (t1 - s1) / N). Beside it, the parallelism
that the machine gives at the moment (`hashlib.sha256`, which releases the lock, in as many
Python threads). Run from the repository root after installing the package:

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

SMALL_BUDGETS = (2**40, 64)


def best_of(runs: int, fn) -> tuple[float, object]:
    best, result = float("inf"), None
    for _ in range(runs):
        t0 = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - t0)
    return best, result


def timed_calls(runs: int, fn) -> tuple[float, float, object]:
    """The best wall time and the least processor time of the calling thread over `runs`
    calls of fn, after one untimed call, and the last call's result. Each timed call also
    drops the previous call's result, as a loop over batches would."""
    wall, serial, result = float("inf"), float("inf"), fn()
    for _ in range(runs):
        t0, c0 = time.perf_counter(), time.thread_time()
        result = fn()
        wall = min(wall, time.perf_counter() - t0)
        serial = min(serial, time.thread_time() - c0)
    return wall, serial, result


def executor_map(fn, items, workers: int) -> list:
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(fn, items))


def executor_chunks(paths: list[Path], max_tokens: int, workers: int) -> list:
    import pellomantix

    def read_and_chunk(path: Path):
        return pellomantix.chunk(path.read_text(encoding="utf-8"), max_tokens)

    return [c for chunks in executor_map(read_and_chunk, paths, workers) for c in chunks]


def cpu_scaling(threads: int, runs: int) -> float:
    """Speedup of `threads` Python threads over one, each hashing its own 256 KB block 64
    times (hashlib releases the interpreter lock; the block stays in the core's cache):
    the parallelism that this machine gives right now."""
    blocks = [bytes([i]) * 256_000 for i in range(threads)]
    digest = lambda block: [hashlib.sha256(block).digest() for _ in range(64)]  # noqa: E731
    one = best_of(runs, lambda: [digest(b) for b in blocks])[0]
    return one / best_of(runs, lambda: executor_map(digest, blocks, threads))[0]


def chunks_digest(chunks: list) -> str:
    """A digest of every chunk's fields and metadata, to compare runs and versions by."""
    digest = hashlib.sha256()
    for c in chunks:
        digest.update(f"{c.index} {c.start} {c.end} {c.metadata}\n{c.text}\n".encode())
    return digest.hexdigest()[:16]


def case_paths(name: str, count: int) -> list[Path]:
    return corpus.many_files(count) if name == "many" else corpus.small_files()


def worker(args) -> None:
    """One measurement in this interpreter, whose pool has args.worker threads."""
    import pellomantix

    paths = [str(p) for p in case_paths(args.corpus, args.count)]
    # The untimed call makes the pool and warms the page cache.
    seconds, serial, chunks = timed_calls(
        args.runs, lambda: pellomantix.chunk_files(paths, args.max_tokens))
    figures = {"chunk_files": seconds, "serial": serial, "chunks": len(chunks),
               "digest": chunks_digest(chunks)}
    del chunks
    if args.cpu_scaling:
        figures.update(cpu_scaling=cpu_scaling(args.worker, args.runs))
    if args.executor:
        plain = [Path(p) for p in paths]
        seconds, theirs = best_of(
            args.runs, lambda: executor_chunks(plain, args.max_tokens, args.worker))
        figures.update(executor=seconds, executor_chunks=len(theirs))
    print(json.dumps(figures))


def measure(threads: int, args, name: str, max_tokens: int, cpu_scaling=False,
            executor=False) -> dict:
    command = [sys.executable, __file__, "--worker", str(threads), "--corpus", name,
               "--count", str(args.count), "--runs", str(args.runs),
               "--max-tokens", str(max_tokens)]
    command += ["--cpu-scaling"] if cpu_scaling else []
    command += ["--executor"] if executor else []
    env = dict(os.environ, PELLOMANTIX_NUM_THREADS=str(threads))
    out = subprocess.run(command, env=env, check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def describe(paths: list[Path]) -> tuple[float, str]:
    mb = sum(p.stat().st_size for p in paths) / 1e6
    markdown = sum(1 for p in paths if p.suffix == ".md")
    return mb, f"{len(paths)} files ({len(paths) - markdown} .txt, {markdown} .md), {mb:.1f} MB"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=2400,
                        help="at least this many files in the many-files corpus")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--max-tokens", type=int, default=256,
                        help="the budget of the many-files case")
    parser.add_argument("--threads", type=int, default=os.cpu_count() or 1,
                        help="the thread count of the parallel runs")
    parser.add_argument("--worker", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--corpus", choices=("many", "small"), help=argparse.SUPPRESS)
    parser.add_argument("--cpu-scaling", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--executor", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        worker(args)
        return

    cases = [("many", args.max_tokens)] + [("small", budget) for budget in SMALL_BUDGETS]
    sizes = {name: describe(case_paths(name, args.count)) for name in ("many", "small")}
    load = ", ".join(f"{x:.1f}" for x in os.getloadavg())
    print(f"python3-doc as many files: {sizes['many'][1]}; as small files: {sizes['small'][1]}")
    print(f"best of {args.runs}; load average before: {load}")

    n = args.threads
    print(f"\n{'case':34s}{'chunks':>7s}{'1 thread':>20s}{f'{n} threads':>20s}{'speedup':>9s}"
          f"{'serial 1 / N':>16s}{'bound':>7s}{'of bound':>10s}  chunks' sha256")
    many = None
    for name, max_tokens in cases:
        mb = sizes[name][0]
        one = measure(1, args, name, max_tokens)
        all_ = measure(n, args, name, max_tokens, cpu_scaling=name == "many",
                       executor=name == "many")
        many = all_ if name == "many" else many
        if one["digest"] != all_["digest"]:
            raise SystemExit(f"{name} files, max_tokens {max_tokens}: the runs' chunks differ")
        t1, tn, s1, sn = one["chunk_files"], all_["chunk_files"], one["serial"], all_["serial"]
        bound = t1 / (sn + max(t1 - s1, 0) / n)
        budget = "2**40" if max_tokens == 2**40 else str(max_tokens)
        label = f"{name} files, max_tokens {budget}"
        cells = [f"{1000 * t:7.1f} ms {mb / t:6.1f} MB/s" for t in (t1, tn)]
        print(f"{label:34s}{all_['chunks']:7d}{cells[0]:>20s}{cells[1]:>20s}{t1 / tn:8.1f}x"
              f"{1000 * s1:6.1f} /{1000 * sn:5.1f} ms{bound:6.1f}x{100 * (t1 / tn) / bound:9.0f} %"
              f"  {one['digest']}")
    print(f"\nspeedup targets: {0.7 * n:.1f}x with one chunk a file (0.7 per thread); with many "
          "chunks within 10 % of the bound that the serial part sets")
    print(f"hashlib.sha256 in {n} Python threads: {many['cpu_scaling']:.1f}x "
          "(the parallelism this machine gives right now)")
    mb = sizes["many"][0]
    print(f"many files, ThreadPoolExecutor + chunk, {n} threads: "
          f"{1000 * many['executor']:.1f} ms, {mb / many['executor']:.1f} MB/s; chunk_files "
          f"is {many['executor'] / many['chunk_files']:.1f}x faster "
          f"({many['chunks']} chunks against {many['executor_chunks']}: the executor chunks "
          ".md files as their raw Markdown)")


if __name__ == "__main__":
    main()
