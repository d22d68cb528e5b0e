"""Throughput of pellomantix against the libraries a user would otherwise pick, in one run.

Measures, each over the corpora of corpus.py, with a budget of 256 whitespace tokens:
  - chunk(), "fixed", against the fixed-size peers,
  - chunk(), "sentence", against the sentence-aware chunkers and the sentence splitters
    pysbd and blingfire,
  - chunk_files() over the .txt and .md files, against the fixed-size peers reading the
    files one after another,
  - chunk_files() over the python3-doc HTML pages (the HTML reader), against HTML-to-text
    with html5lib, selectolax and resiliparse (text only: they do not chunk).
Every ratio compares both sides on the same input: a slow peer runs on an evenly spread
sample of the corpus sized to take about --seconds, and pellomantix runs on that sample too.
chunk_files is shown with its worker pool (all cores) and one file per call (one thread).

    python benchmarks/throughput.py [--seconds 3] [--json out.json]
"""

from __future__ import annotations

import argparse
import json
import math
import sys
import time
from dataclasses import asdict, dataclass
from pathlib import Path
from typing import Callable

sys.path.insert(0, str(Path(__file__).parent))
import corpus  # noqa: E402
import peers  # noqa: E402
from engine import MAX_TOKENS  # noqa: E402

import pellomantix  # noqa: E402

NOT_AVAILABLE = "not available in this build"
OURS_SECONDS = 1.0  # pellomantix runs are short: repeat them for at least this long


@dataclass
class Row:
    measure: str
    peer: str
    version: str = ""
    input_mb: float = 0.0
    ours_mbps: float = 0.0
    peer_mbps: float = 0.0
    ratio: float = 0.0
    ours_one_thread_mbps: float | None = None
    ratio_one_thread: float | None = None
    skipped: str = ""


@dataclass
class Workload:
    """Items (texts or paths) with their sizes in bytes, and how pellomantix runs them."""
    items: list
    sizes: list[int]
    ours: Callable[[list], object]
    ours_one_thread: Callable[[list], object] | None = None

    def sample(self, want_bytes: float) -> tuple[list, int]:
        step = max(1, math.ceil(sum(self.sizes) / max(want_bytes, 1)))
        picked = range(0, len(self.items), step)
        return [self.items[i] for i in picked], sum(self.sizes[i] for i in picked)


def best_seconds(make, items, repeats: int, min_total: float = 0.0) -> float:
    """Best wall time of at least `repeats` runs, and of as many more as fit in `min_total`
    seconds, each of a new function from `make()`: a peer that caches what it computed
    (semchunk memoizes its token counts) starts afresh each time."""
    best, total, runs = math.inf, 0.0, 0
    while runs < repeats or total < min_total:
        fn = make()
        t0 = time.perf_counter()
        fn(items)
        elapsed = time.perf_counter() - t0
        best, total, runs = min(best, elapsed), total + elapsed, runs + 1
    return best


def compare(measure: str, work: Workload, peer: peers.Peer, make_run, seconds: float) -> Row:
    """Times the peer (`make_run()` gives its items -> anything) on a sample of about
    `seconds` of its work, then pellomantix on the same sample."""
    probe, probe_bytes = work.sample(sum(work.sizes) / 64)
    make_run()(probe)  # warms the peer up: lazy imports, loaded data
    rate = probe_bytes / best_seconds(make_run, probe, 1)
    items, size = work.sample(rate * seconds)
    repeats = 3 if size / rate < seconds / 2 else 1
    t_peer = best_seconds(make_run, items, repeats)
    t_ours = best_seconds(lambda: work.ours, items, 3, OURS_SECONDS)
    row = Row(measure, peer.name, peer.version(), size / 1e6, size / 1e6 / t_ours,
              size / 1e6 / t_peer, t_peer / t_ours)
    if work.ours_one_thread is not None:
        t_one = best_seconds(lambda: work.ours_one_thread, items, 3, OURS_SECONDS)
        row.ours_one_thread_mbps, row.ratio_one_thread = size / 1e6 / t_one, t_peer / t_one
    return row


def per_item(fn):
    return lambda items: [fn(item) for item in items]


def reading(fn):
    return lambda paths: [fn(p.read_text(encoding="utf-8")) for p in paths]


def chunk_files_reason(suffix: str) -> str:
    """Why chunk_files cannot run on files with this suffix here, or "" when it can."""
    if not hasattr(pellomantix, "chunk_files"):
        return NOT_AVAILABLE
    probe = corpus.CACHE / f"probe{suffix}"
    probe.parent.mkdir(parents=True, exist_ok=True)
    probe.write_text("<p>One two. Three.</p>\n" if suffix == ".html" else "One two. Three.\n",
                     encoding="utf-8")
    try:
        pellomantix.chunk_files([str(probe)], 8)
    except (ValueError, OSError):
        return NOT_AVAILABLE
    return ""


def text_workload(strategy: str) -> Workload:
    docs = corpus.documents()
    return Workload(docs, [len(d.encode("utf-8")) for d in docs],
                    per_item(lambda d: pellomantix.chunk(d, MAX_TOKENS, 0, strategy)))


def files_workload(paths: list[Path]) -> Workload:
    names = [str(p) for p in paths]
    by_path = dict(zip(paths, names))
    return Workload(paths, [p.stat().st_size for p in paths],
                    lambda ps: pellomantix.chunk_files([by_path[p] for p in ps], MAX_TOKENS),
                    per_item(lambda p: pellomantix.chunk_files([by_path[p]], MAX_TOKENS)))


def chunker_run(peer: peers.Peer):
    return peer.build(MAX_TOKENS)


def measures():
    """(measure, maker of its workload, why it cannot run here or "",
    [(peer, maker of the peer's items -> anything)])."""
    fixed = [p for p in peers.CHUNKERS if p.kind == "fixed"]
    sentence = [p for p in peers.CHUNKERS if p.kind == "sentence"]
    html_files = corpus.html_files()
    return [
        ('chunk "fixed"', lambda: text_workload("fixed"), "",
         [(p, lambda p=p: per_item(chunker_run(p))) for p in fixed]),
        ('chunk "sentence"', lambda: text_workload("sentence"), "",
         [(p, lambda p=p: per_item(chunker_run(p))) for p in sentence]
         + [(p, lambda p=p: per_item(p.build())) for p in peers.SPLITTERS]),
        ("chunk_files .txt/.md", lambda: files_workload(corpus.text_files()),
         chunk_files_reason(".txt"),
         [(p, lambda p=p: reading(chunker_run(p))) for p in fixed]),
        ("HTML reader (chunk_files .html)", lambda: files_workload(html_files),
         chunk_files_reason(".html"),
         [(p, lambda p=p: reading(p.build())) for p in peers.HTML]),
    ]


def run(seconds: float, log=print) -> list[Row]:
    rows = []
    for measure, make_work, reason, contenders in measures():
        work = None if reason else make_work()
        for peer, make_run in contenders:
            if reason:
                row = Row(measure, peer.name, peer.version(), skipped=reason)
            else:
                try:
                    row = compare(measure, work, peer, make_run, seconds)
                except peers.Skipped as why:
                    row = Row(measure, peer.name, peer.version(), skipped=str(why))
            log(format_row(row))
            rows.append(row)
    return rows


def format_row(row: Row) -> str:
    if row.skipped:
        return f"{row.measure:34s} {row.peer:42s} skipped: {row.skipped}"
    line = (f"{row.measure:34s} {row.peer:42s} {row.input_mb:7.2f} MB  pellomantix "
            f"{row.ours_mbps:8.1f} MB/s  peer {row.peer_mbps:8.2f} MB/s  {row.ratio:7.1f}x")
    if row.ratio_one_thread is not None:
        line += f"  (one thread {row.ours_one_thread_mbps:.1f} MB/s, {row.ratio_one_thread:.1f}x)"
    return line


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=3.0,
                        help="about how long each peer runs on its sample")
    parser.add_argument("--json", type=Path, help="also write the rows to this file")
    args = parser.parse_args()
    rows = run(args.seconds)
    if args.json:
        args.json.write_text(json.dumps([asdict(r) for r in rows], indent=1), encoding="utf-8")


if __name__ == "__main__":
    main()
