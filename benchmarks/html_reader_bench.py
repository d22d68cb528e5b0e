#!/usr/bin/env python3
"""Throughput of HtmlReader against gumbo and html5lib on the Python docs, and
time and peak memory on hostile inputs.

    python3 benchmarks/html_reader_bench.py [--build-dir DIR] [--html5lib-files N]

Builds a Release tree of the project (default build/bench), a small driver for
HtmlReader and one for Debian's libgumbo (apt-get install libgumbo-dev: a
benchmark peer only, never a dependency of the package). html5lib (pip) runs
in this interpreter on a subset of the files, since it is slow.
"""
import argparse
import pathlib
import random
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
DOCS = pathlib.Path("/usr/share/doc/python3-doc/html")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def build(build_dir: pathlib.Path) -> tuple[pathlib.Path, pathlib.Path]:
    run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DPELLOMANTIX_BUILD_BENCHMARKS=ON"])
    run(["ninja", "-C", str(build_dir), "html_reader_driver"])
    ours = build_dir / "html_reader_driver"
    gumbo = build_dir / "gumbo_driver"
    run(["cc", "-O3", str(ROOT / "benchmarks" / "gumbo_driver.c"), "-lgumbo", "-o", str(gumbo)])
    return ours, gumbo


def driver_mbps(driver: pathlib.Path, files, repeat: int):
    out = run([str(driver), str(repeat)] + [str(f) for f in files]).stdout.split()
    nbytes, seconds = int(out[0]), float(out[1])
    return nbytes / seconds / 1e6, nbytes, seconds


def html5lib_mbps(files):
    import html5lib

    texts = [f.read_text(encoding="utf-8") for f in files]
    nbytes = sum(len(t.encode("utf-8")) for t in texts)
    start = time.perf_counter()
    for t in texts:
        html5lib.parse(t, treebuilder="etree", scripting=True)
    seconds = time.perf_counter() - start
    return nbytes / seconds / 1e6, nbytes, seconds


def hostile_inputs(size: int):
    def repeat(unit: str) -> str:
        return unit * (size // len(unit))

    return {
        "<b> x 1 MB": repeat("<b>"),
        "<table><td> x 1 MB": repeat("<table><td>"),
        "<a> x 1 MB": repeat("<a>"),
        "<div> nested 100,000 deep": "<div>" * 100_000,
    }


def hostile_run(driver: pathlib.Path, path: pathlib.Path) -> tuple[float, int]:
    """Parse time and the driver's peak resident KiB for one file."""
    out = run([str(driver), "1", str(path)]).stdout.split()
    return float(out[1]), int(out[3])


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=str(ROOT / "build" / "bench"))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--html5lib-files", type=int, default=40)
    args = parser.parse_args()

    files = sorted(DOCS.rglob("*.html"))
    if not files:
        print(f"no HTML files under {DOCS} (apt-get install python3-doc)", file=sys.stderr)
        return 1
    ours, gumbo = build(pathlib.Path(args.build_dir))

    ours_mbps, nbytes, ours_s = driver_mbps(ours, files, args.repeat)
    gumbo_mbps, _, gumbo_s = driver_mbps(gumbo, files, args.repeat)
    subset = random.Random(1).sample(files, min(args.html5lib_files, len(files)))
    lib_mbps, lib_bytes, lib_s = html5lib_mbps(subset)
    sub_mbps, _, _ = driver_mbps(ours, subset, args.repeat)

    print(f"python3-doc: {len(files)} files, {nbytes / 1e6:.1f} MB (one thread, best of {args.repeat})")
    print(f"  HtmlReader  {ours_mbps:8.1f} MB/s  ({ours_s:.3f} s)")
    print(f"  gumbo       {gumbo_mbps:8.1f} MB/s  ({gumbo_s:.3f} s)   HtmlReader is {ours_mbps / gumbo_mbps:.1f}x")
    print(f"html5lib subset: {len(subset)} files, {lib_bytes / 1e6:.1f} MB")
    print(f"  HtmlReader  {sub_mbps:8.1f} MB/s")
    print(f"  html5lib    {lib_mbps:8.3f} MB/s  ({lib_s:.1f} s)   HtmlReader is {sub_mbps / lib_mbps:.0f}x")

    print("hostile inputs (one process each: read time, peak RSS above that of an empty input)")
    with tempfile.TemporaryDirectory() as tmp:
        empty = pathlib.Path(tmp) / "empty.html"
        empty.write_text("")
        _, base_kib = hostile_run(ours, empty)
        for name, text in hostile_inputs(1_000_000).items():
            path = pathlib.Path(tmp) / "hostile.html"
            path.write_text(text)
            seconds, kib = hostile_run(ours, path)
            grown = max(kib - base_kib, 0) * 1024
            print(f"  {name:28s} {len(text) / 1e6:5.2f} MB  {seconds:6.3f} s  "
                  f"{grown / 1e6:6.1f} MB = {grown / len(text):4.1f}x input")
    return 0


if __name__ == "__main__":
    sys.exit(main())
