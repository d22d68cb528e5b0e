"""Engine and `chunk()` throughput on >= 20 MB of English text from python3-doc.

Builds the C++ driver `pellomantix_engine_bench` (engine only, one thread), then
times `pellomantix.chunk()` end to end against a straightforward pure-Python
whitespace chunker that yields the same chunks. Run from the repository root
after installing the package:

    python benchmarks/engine.py [--runs 5]
"""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import corpus  # noqa: E402
from whitespace import TOKEN  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "bench"
MAX_TOKENS = 256



def python_chunks(text: str, max_tokens: int = MAX_TOKENS):
    """The obvious pure-Python fixed chunker: (text, start, end) per chunk."""
    spans = [m.span() for m in TOKEN.finditer(text)]
    out = []
    for i in range(0, len(spans), max_tokens):
        start, end = spans[i][0], spans[min(i + max_tokens, len(spans)) - 1][1]
        out.append((text[start:end], start, end))
    return out


def best_of(runs: int, fn) -> float:
    best = float("inf")
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def build_driver(target: str) -> Path:
    """Builds one of the C++ benchmark drivers (Release) and gives its path."""
    subprocess.run(
        ["cmake", "-S", str(ROOT), "-B", str(BUILD), "-G", "Ninja",
         "-DCMAKE_BUILD_TYPE=Release", "-DPELLOMANTIX_BUILD_BENCHMARKS=ON"],
        check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["ninja", "-C", str(BUILD), target], check=True, stdout=subprocess.DEVNULL)
    return BUILD / target


def engine_figures(path: Path, runs: int) -> dict[str, float]:
    driver = build_driver("pellomantix_engine_bench")
    out = subprocess.run([str(driver), str(path), str(runs)],
                         check=True, capture_output=True, text=True).stdout
    return {name: float(value) for name, value in (line.split() for line in out.splitlines())}


def print_bounds(figures: dict[str, float], mb: float) -> None:
    """What the fresh pages of the token list and of the character table, the table's
    fill and the searches leave of "fixed" (each part's time from its MB/s)."""
    ms = {name: 1000 * mb / value for name, value in figures.items()}
    scan = ms["tokens"] - ms["token_pages"]
    print(f"  tokens without their fresh pages: {1000 * mb / scan:.0f} MB/s "
          f"(the pages alone bound the list at {1000 * mb / ms['token_pages']:.0f} MB/s)")
    print(f"  sentence: ICU over UTF-8 {ms['icu_boundaries']:.1f} ms; the segmenter (ICU over "
          f"UTF-16 windows) {ms['segments']:.1f} ms, sentence spans "
          f"+{ms['sentence_spans'] - ms['segments']:.1f} ms (abbreviations, the list), "
          f"chunk spans +{ms['sentence_chunks'] - ms['sentence_spans']:.1f} ms (token counts, "
          f"packing), records +{ms['sentence'] - ms['sentence_chunks']:.1f} ms (table, copies)")
    if "table" not in ms:
        return
    parts = ms["tokens"] + ms["table"] + ms["table_searches"]
    print(f"  fixed: tokens {ms['tokens']:.1f} ms + table {ms['table']:.1f} ms (fresh pages "
          f"{ms['table_pages']:.1f} ms, fill into touched pages {ms['table_fill']:.1f} ms) + "
          f"searches {ms['table_searches']:.1f} ms bound it at {1000 * mb / parts:.0f} MB/s; "
          f"the rest (chunk spans, records) takes {ms['fixed'] - parts:.1f} ms")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    text = corpus.english_text()
    data = text.encode("utf-8")
    mb = len(data) / 1e6
    ascii_text = data.decode("ascii", "ignore")
    print(f"corpus: {mb:.1f} MB English text from python3-doc "
          f"({sum(1 for c in text if ord(c) > 127)} non-ASCII characters), "
          f"{os.cpu_count()} logical CPUs")

    for label, content in (("as built", text), ("ASCII-only copy", ascii_text)):
        path = corpus.CACHE / f"engine-{label.split()[0].lower()}.txt"
        path.write_text(content, encoding="utf-8")
        figures = engine_figures(path, args.runs)
        ratio = figures["icu_boundaries"] / figures["sentence"]
        print(f"\nengine only, one core, text {label}:")
        for name, value in figures.items():
            print(f"  {name:15s} {value:8.1f} MB/s {1000 * mb / value:8.1f} ms")
        print(f"  sentence is {100 * (ratio - 1):.0f} % slower than ICU's boundaries alone")
        print_bounds(figures, mb)

    try:
        import pellomantix
    except ImportError:
        print("\npellomantix is not installed: skipping chunk() against pure Python")
        return
    ours = pellomantix.chunk(text, MAX_TOKENS)
    theirs = python_chunks(text)
    if [(c.text, c.start, c.end) for c in ours] != theirs:
        raise SystemExit("pure-Python baseline and chunk() disagree")
    t_ours = best_of(args.runs, lambda: pellomantix.chunk(text, MAX_TOKENS))
    t_py = best_of(max(1, args.runs // 2), lambda: python_chunks(text))
    print(f"\nchunk() end to end, 'fixed', max_tokens {MAX_TOKENS}, {len(ours)} chunks:")
    print(f"  pellomantix.chunk  {mb / t_ours:8.1f} MB/s")
    print(f"  pure Python        {mb / t_py:8.1f} MB/s")
    print(f"  ratio              {t_py / t_ours:8.1f}x")


if __name__ == "__main__":
    main()
