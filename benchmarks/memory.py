"""Peak memory of chunk() on a 100 MB text and of chunk_files() on the files corpus (the
.txt and .md files, and apart the python3-doc HTML pages).

Each measure runs in a fresh interpreter. The input is made first (the text read into a
str, or the list of paths); then the peak resident set size is reset, the call runs, and
the peak it reached (VmHWM, the figure behind getrusage's ru_maxrss) less the resident size
just before the call is reported as a multiple of the input's size in UTF-8 bytes (the
median of three runs). The returned chunks are part of the peak: they hold a copy of the
text, whose size is reported beside it.

    python benchmarks/memory.py [--mb 100]
"""

from __future__ import annotations

import argparse
import json
import subprocess
import sys
from dataclasses import asdict, dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import corpus  # noqa: E402
from engine import MAX_TOKENS  # noqa: E402
from throughput import chunk_files_reason  # noqa: E402

# Runs in the child: argv is the mode, the budget and an input file.
CHILD = r"""
import json, re, resource, sys
import pellomantix

mode, budget, source = sys.argv[1], int(sys.argv[2]), sys.argv[3]
page = resource.getpagesize()

def resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * page

if mode == "files":
    with open(source, encoding="utf-8") as f:
        work = f.read().splitlines()
    size = sum(len(open(p, "rb").read()) for p in work)
    non_ascii, characters = None, None
    run = lambda: pellomantix.chunk_files(work, budget)
else:
    with open(source, encoding="utf-8") as f:
        work = f.read()
    size = len(work.encode("utf-8"))
    non_ascii = len(re.findall("[^\x00-\x7f]", work)) / max(len(work), 1)
    characters = len(work)
    run = lambda: pellomantix.chunk(work, budget, 0, mode)

def peak_resident():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024

# Writing 5 to clear_refs resets the peak resident size, so reading the input does not count.
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = resident()
chunks = run()
# VmHWM, not ru_maxrss: the kernel carries the peak of the process that spawned this one into
# ru_maxrss across exec, and clear_refs does not reset that part; VmHWM is this process's own.
peak = peak_resident()
kept = sum(sys.getsizeof(c.text) + sys.getsizeof(c) + sys.getsizeof(c.metadata) for c in chunks)
print(json.dumps({"input_bytes": size, "extra_bytes": peak - before, "chunks": len(chunks),
                  "result_bytes": kept, "non_ascii": non_ascii,
                  "characters": characters}))
"""


@dataclass
class Peak:
    measure: str
    input_mb: float = 0.0
    extra_mb: float = 0.0
    multiple: float = 0.0
    chunks: int = 0
    result_mb: float = 0.0  # what the returned Chunk objects themselves hold
    non_ascii_share: float | None = None  # of the input's characters; None for files
    table_mb: float | None = None  # the character-offset table's size: 8 bytes a character
    skipped: str = ""


def measure(label: str, mode: str, source: Path, runs: int = 3) -> Peak:
    """The median of `runs` fresh interpreters: the worker threads' timing moves the peak of
    chunk_files a little."""
    results = [json.loads(subprocess.run(
        [sys.executable, "-c", CHILD, mode, str(MAX_TOKENS), str(source)],
        check=True, capture_output=True, text=True).stdout) for _ in range(runs)]
    data = sorted(results, key=lambda r: r["extra_bytes"])[runs // 2]
    return Peak(label, data["input_bytes"] / 1e6, data["extra_bytes"] / 1e6,
                data["extra_bytes"] / data["input_bytes"], data["chunks"],
                data["result_bytes"] / 1e6, data["non_ascii"],
                8 * data["characters"] / 1e6 if data["non_ascii"] else None)


def run(mb: int, log=print) -> list[Peak]:
    peaks = []
    texts = (("English", corpus.english_text_path(mb * 1_000_000)),
             ("all-ASCII English", corpus.ascii_text_path(mb * 1_000_000)),
             ("non-ASCII", corpus.non_ascii_text_path(mb * 1_000_000)))
    for name, path in texts:
        for strategy in ("fixed", "sentence"):
            peaks.append(measure(f'chunk "{strategy}", {name} text', strategy, path))
            log(format_peak(peaks[-1]))
    file_sets = (("chunk_files, .txt/.md files", ".txt", corpus.text_files),
                 ("chunk_files, .html pages", ".html", corpus.html_files))
    for label, suffix, files in file_sets:
        if reason := chunk_files_reason(suffix):
            peaks.append(Peak(label, skipped=reason))
        else:
            listing = corpus.CACHE / f"files{suffix}.list"
            listing.write_text("\n".join(str(p) for p in files()), encoding="utf-8")
            peaks.append(measure(label, "files", listing))
        log(format_peak(peaks[-1]))
    return peaks


def format_peak(peak: Peak) -> str:
    if peak.skipped:
        return f"{peak.measure:44s} skipped: {peak.skipped}"
    return (f"{peak.measure:44s} input {peak.input_mb:7.1f} MB  peak above baseline "
            f"{peak.extra_mb:7.1f} MB  = {peak.multiple:4.2f}x input  ({peak.chunks} chunks "
            f"holding {peak.result_mb:.1f} MB)")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mb", type=int, default=100, help="size of the chunk() texts in MB")
    parser.add_argument("--json", type=Path, help="also write the results to this file")
    args = parser.parse_args()
    peaks = run(args.mb)
    if args.json:
        args.json.write_text(json.dumps([asdict(p) for p in peaks], indent=1), encoding="utf-8")


if __name__ == "__main__":
    main()
