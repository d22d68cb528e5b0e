"""The whole benchmark suite in one command: correctness, throughput, memory.

Writes to benchmarks/results/: correctness.md, throughput.md, memory.md, results.json and
the chart throughput.png, and puts the tables and the chart into README.md's "Performance"
section. Needs the package and its "bench" extra installed:

    pip install ".[bench]"
    python benchmarks/run_all.py [--seconds 3] [--mb 100] [--docs 60]

Exits non-zero when a pellomantix invariant of the correctness comparison is violated.
"""

from __future__ import annotations

import argparse
import json
import os
import platform
import re
import subprocess
import sys
from dataclasses import asdict
from importlib import metadata
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import correctness  # noqa: E402
import memory  # noqa: E402
import throughput  # noqa: E402
from engine import MAX_TOKENS  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
RESULTS = ROOT / "benchmarks" / "results"
README = ROOT / "README.md"
BEGIN, END = "<!-- performance:begin -->", "<!-- performance:end -->"
COMMAND = 'pip install ".[bench]" && python benchmarks/run_all.py'


def machine() -> dict:
    model = ""
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            model = line.split(":", 1)[1].strip()
            break
    commit = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    system = platform.freedesktop_os_release().get("PRETTY_NAME", platform.system())
    return {"cpu": model or platform.processor(), "nproc": os.cpu_count(),
            "memory_gb": round(os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30),
            "os": f"{system} {platform.machine()}", "python": platform.python_version(),
            "pellomantix": metadata.version("pellomantix"), "commit": commit}


def ratio_cell(ratio: float | None) -> str:
    return f"{ratio:.1f}×" if ratio is not None else ""


def throughput_table(rows: list[throughput.Row]) -> str:
    lines = ["| measure | peer | input MB | pellomantix MB/s | peer MB/s | pellomantix ÷ peer |",
             "|---|---|---:|---:|---:|---:|"]
    for r in rows:
        peer = f"{r.peer} {r.version}".strip()
        if r.skipped:
            lines.append(f"| {r.measure} | {peer} | | | | skipped: {r.skipped} |")
            continue
        ours, ratio = f"{r.ours_mbps:.1f}", ratio_cell(r.ratio)
        if r.ratio_one_thread is not None:
            ours += f" (1 thread: {r.ours_one_thread_mbps:.1f})"
            ratio += f" (1 thread: {ratio_cell(r.ratio_one_thread)})"
        lines.append(f"| {r.measure} | {peer} | {r.input_mb:.2f} | {ours} | {r.peer_mbps:.2f} "
                     f"| {ratio} |")
    return "\n".join(lines)


def memory_table(peaks: list[memory.Peak]) -> str:
    lines = ["| measure | input MB | peak RSS above baseline, MB | × input | returned chunks, MB "
             "| character-offset table (8 B × characters), MB |", "|---|---:|---:|---:|---:|---:|"]
    for p in peaks:
        if p.skipped:
            lines.append(f"| {p.measure} | | | skipped: {p.skipped} | | |")
        else:
            table = f"{p.table_mb:.0f}" if p.table_mb else "none (all ASCII)"
            if p.non_ascii_share is None:
                table = "per file"
            lines.append(f"| {p.measure} | {p.input_mb:.1f} | {p.extra_mb:.0f} | "
                         f"{p.multiple:.2f}× | {p.result_mb:.0f} | {table} |")
    return "\n".join(lines)


def chart(rows: list[throughput.Row], path: Path) -> None:
    import matplotlib
    import matplotlib.ticker

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    shown = [r for r in rows if not r.skipped][::-1]
    labels = [f"{r.measure}\nvs {r.peer}" for r in shown]
    height = max(3.0, 0.55 * len(shown) + 1.2)
    fig, ax = plt.subplots(figsize=(10, height))
    y = range(len(shown))
    # A row with a one-thread figure splits its lane: the worker-pool bar above, that below.
    split = [r.ratio_one_thread is not None for r in shown]
    bars = ax.barh([i + 0.14 if s else i for i, s in zip(y, split)], [r.ratio for r in shown],
                   height=[0.45 if s else 0.75 for s in split], color="#3b6ea8",
                   label="pellomantix (worker pool for chunk_files)")
    for bar, r in zip(bars, shown):
        ax.text(bar.get_width() * 1.05, bar.get_y() + bar.get_height() / 2, f"{r.ratio:.1f}×",
                va="center", fontsize=8)
    one = [(i, r.ratio_one_thread) for i, r in enumerate(shown) if r.ratio_one_thread]
    if one:
        ax.barh([i - 0.24 for i, _ in one], [v for _, v in one], height=0.3, color="#9ec1e6",
                label="chunk_files, one file per call (1 thread)")
        for i, v in one:
            ax.text(v * 1.05, i - 0.24, f"{v:.1f}×", va="center", fontsize=7)
    ax.set_xscale("log")
    ax.xaxis.set_major_formatter(matplotlib.ticker.FuncFormatter(lambda v, _: f"{v:g}×"))
    ax.axvline(1, color="grey", linewidth=0.8)
    ax.set_yticks(list(y), labels, fontsize=8)
    ax.set_xlabel("speed-up of pellomantix over the peer, same input (log scale; 1× = equal)")
    ax.set_title(f"pellomantix throughput against peers (budget {MAX_TOKENS} whitespace tokens)",
                 fontsize=10)
    ax.set_xlim(left=0.5, right=max(r.ratio for r in shown) * 3)
    ax.legend(fontsize=8, loc="upper right")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def machine_line(m: dict) -> str:
    return (f"{m['cpu']}, {m['nproc']} logical CPUs (`nproc`), {m['memory_gb']} GiB, "
            f"{m['os']}, Python {m['python']}, pellomantix {m['pellomantix']} ({m['commit']})")


def memory_note(peaks: list[memory.Peak]) -> str:
    measured = [p for p in peaks if not p.skipped]
    within = [p.measure for p in measured if p.multiple <= 3]
    english = next((p.non_ascii_share for p in measured if "English text" in p.measure
                    and "ASCII" not in p.measure), 0.0)
    return (f"Goal: at most 3× the input. Met by {len(within)} of {len(measured)} measures"
            + (f" ({'; '.join(within)})" if within else "") + ". "
            "The largest part is the character-offset table that the engine builds for any text "
            "holding a non-ASCII character: 8 bytes per character, by design, so that every "
            "offset is an exact character offset found by binary search (last column, the "
            "table's size by that rule). The English text has only "
            f"{100 * english:.1f} % non-ASCII characters and pays for all of its characters; "
            "its all-ASCII copy needs no table. The returned chunks hold a copy of the text "
            "as Python strings; the rest is the text's UTF-8 copy (1× the input), the engine's "
            "token and sentence lists and its chunk records.")


def section(m: dict, correctness_md: str, throughput_md: str, memory_md: str,
            memory_comment: str) -> str:
    return f"""{BEGIN}
Measured on {machine_line(m)}. Reproduce with `{COMMAND}` (results in
`benchmarks/results/`; `--seconds`, `--mb` and `--docs` set the sample sizes).

**Throughput.** Each row times pellomantix and one peer on the same input: the corpus of
python3-doc text with generated text in ten other scripts among it (`benchmarks/corpus.py`),
or an evenly spread sample of it where the peer is slow. Budgets are 256 whitespace tokens,
counted by each peer's own length or token-counter hook where it has one. The file peers
read each file and chunk its raw text, one file after another (pellomantix also converts
Markdown); the HTML peers only convert HTML to text (pellomantix's HTML reader also chunks).
`chunk_files` runs on its worker pool, and also one file per call on one thread. The
machine was shared with other work: between runs single MB/s figures varied by up to half,
most ratios by less than 15 % (pysbd's, on its small sample, from 380× to 700×).

{throughput_md}

![throughput ratios](benchmarks/results/throughput.png)

**Correctness** (`benchmarks/correctness.py`): where chunks end, against the module's own
sentence boundaries.

{correctness_md}

**Memory** (`benchmarks/memory.py`): peak resident memory of one call above the process's
resident size just before it, in a fresh interpreter.

{memory_md}

{memory_comment}
{END}"""


def update_readme(text: str) -> None:
    readme = README.read_text(encoding="utf-8")
    if BEGIN in readme:
        readme = re.sub(re.escape(BEGIN) + ".*?" + re.escape(END), lambda _: text, readme,
                        flags=re.S)
    else:
        readme = readme.rstrip("\n") + "\n\n## Performance\n\n" + text + "\n"
    README.write_text(readme, encoding="utf-8")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=3.0,
                        help="about how long each peer runs on its sample")
    parser.add_argument("--mb", type=int, default=100, help="size of the memory texts in MB")
    parser.add_argument("--docs", type=int, default=60, help="documents for correctness")
    parser.add_argument("--no-readme", action="store_true", help="leave README.md as it is")
    args = parser.parse_args()

    RESULTS.mkdir(parents=True, exist_ok=True)
    m = machine()
    print(machine_line(m), "\n\n== correctness")
    correctness_md, violations = correctness.run(False, args.docs)
    print(correctness_md)
    print("\n== throughput")
    rows = throughput.run(args.seconds)
    print("\n== memory")
    peaks = memory.run(args.mb)

    throughput_md, memory_md = throughput_table(rows), memory_table(peaks)
    (RESULTS / "correctness.md").write_text(correctness_md + "\n", encoding="utf-8")
    (RESULTS / "throughput.md").write_text(throughput_md + "\n", encoding="utf-8")
    (RESULTS / "memory.md").write_text(memory_md + "\n", encoding="utf-8")
    (RESULTS / "results.json").write_text(json.dumps(
        {"machine": m, "throughput": [asdict(r) for r in rows],
         "memory": [asdict(p) for p in peaks]}, indent=1) + "\n", encoding="utf-8")
    chart(rows, RESULTS / "throughput.png")
    if not args.no_readme:
        update_readme(section(m, correctness_md, throughput_md, memory_md, memory_note(peaks)))
    print(f"\nwrote {RESULTS.relative_to(ROOT)}/" + ("" if args.no_readme else " and README.md"))
    if violations:
        print(f"\n{len(violations)} pellomantix invariant violations:", *violations[:30],
              sep="\n  ")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
