#!/usr/bin/env python3
"""Time and peak memory of HtmlReader on hostile HTML, size after size.

    python3 benchmarks/html_hostile_bench.py [--build-dir DIR] [--driver PATH]
        [--min-kb 64] [--max-kb 4096] [--repeat 3] [--timeout 60] [--family NAME ...]

Each family is markup that drives one loop of the parser (over the stack of open
elements, the list of active formatting elements or a tag's attributes) as hard
as a document of that size can. Every size is converted --repeat times, each
in a fresh process (the runs go round the sizes), by the HtmlReader driver
(html_reader_driver.cc, built here in Release unless --driver names one), which
reports the time of the conversion alone and its peak resident memory. The table gives the best time
per size, the ratio of each time to the one before (2.0 for linear work: the
sizes double) and the largest peak resident memory above that of an empty
input, divided by the input's size. A run over --timeout seconds ends its
family. On a shared machine, pin it (taskset -c N python3 ...): the drivers
inherit the CPU.
"""
import argparse
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]


def fill(n: int, head: str, unit, tail: str = "") -> str:
    """head, then unit(i) for i = 0, 1, ... until about n bytes, then tail."""
    parts, size, i = [head], len(head) + len(tail), 0
    while size < n:
        u = unit(i) if callable(unit) else unit
        parts.append(u)
        size += len(u)
        i += 1
    parts.append(tail)
    return "".join(parts)


def halves(n: int, first, second) -> str:
    """first(i) repeated over half of n bytes, then second(i) repeated over the rest."""
    return fill(n // 2, "", first) + fill(n - n // 2, "", second)


def runs(n: int, *units: str, head: str = "") -> str:
    """head, then each unit repeated k times in turn, k as large as n bytes allow."""
    k = max(1, (n - len(head)) // sum(len(u) for u in units))
    return head + "".join(u * k for u in units)


def reconstruction(n: int) -> str:
    # N distinct formatting elements left open, then M blocks that each
    # reconstruct all of them: the standard makes N x M elements.
    return fill(n // 2, "<div>", lambda i: f"<b id={i}>", "</div>") + fill(
        n - n // 2, "", "<div>x</div>")


def many_attributes_then_tags(n: int) -> str:
    return fill(n // 2, "<p", lambda i: f" a{i}", ">") + fill(n - n // 2, "", "<i></i>")


def attribute_sets(n: int) -> str:
    # Tags of 17 distinct attributes, past the size where a small linear check
    # of repeated names stops serving.
    tag = "<span " + " ".join(f"a{j}" for j in range(17)) + "></span>"
    return fill(n, "", tag)


def reclone(n: int) -> str:
    # One selected option with a large content, then many selectedcontent
    # elements: each one's insertion clones that content again.
    return (fill(n // 2, "<select><button><selectedcontent></button><option selected>",
                 "<b>x</b>", "</option>")
            + fill(n - n // 2, "", "<selectedcontent></selectedcontent>"))


# name -> (what grows, builder of about n bytes)
FAMILIES = {
    "svg_end_tags": ("foreign end tag walking the stack",
                     lambda n: runs(n, "<g>", "</x>", head="<svg>")),
    "heading_end_tags": ("heading end tag scope test", lambda n: runs(n, "<div>", "</h1>")),
    "other_end_tags": ("any other end tag over non-special elements",
                       lambda n: runs(n, "<div><q>", "</span>", head="<span>")),
    "a_after_div": ("<a> removing an element already popped", lambda n: runs(n, "<div>", "<a>")),
    "distinct_b": ("formatting list, distinct attributes",
                   lambda n: fill(n, "", lambda i: f"<b id={i}>")),
    "b_div_end_b": ("adoption agency over a deep stack",
                    lambda n: runs(n, "<b>", "<div>", "</b>")),
    "b_span_div_end_b": ("adoption agency removing from the middle of the stack",
                         lambda n: runs(n, "<b><span>", "<div>", "</b>")),
    "attributes_then_tags": ("one tag of many attributes, then short tags",
                             many_attributes_then_tags),
    "reconstruct_n_m": ("reconstruction of active formatting elements", reconstruction),
    "b_many_attributes": ("one formatting element with many attributes",
                          lambda n: fill(n, "<b", lambda i: f" a{i}", ">x")),
    "b_repeated_attributes": ("one tag repeating one attribute", lambda n: fill(n, "<b", " a", ">x")),
    "col_td": ("implied table elements", lambda n: fill(n, "<table>", "<col><td>")),
    "nested_templates": ("template nesting and end of file", lambda n: fill(n, "", "<template>")),
    "nested_tables": ("tables nested in cells", lambda n: fill(n, "", "<table><td>")),
    "p_in_button": ("paragraph scope test behind a button",
                    lambda n: halves(n, lambda i: "<p><button>" if i == 0 else "<span>",
                                     lambda i: "<div>")),
    "li_behind_section": ("list item loop stopped by a special element",
                          lambda n: fill(n // 2, "<li><section>", "<span>")
                          + fill(n - n // 2, "", "<li></li>")),
    "li_end_scope": ("list item end tag scope test",
                     lambda n: halves(n, lambda i: "<li><ol>" if i == 0 else "<span>",
                                      lambda i: "</li>")),
    "tables_in_divs": ("reset of the insertion mode", lambda n: runs(n, "<div>", "<table></table>")),
    "body_end_tags": ("body end tag scope test", lambda n: runs(n, "<div>", "</body>")),
    "select_hr": ("select scope test", lambda n: halves(
        n, lambda i: "<select>" if i == 0 else "<span>", lambda i: "<hr>")),
    "foster_in_template": ("foster parenting below a template",
                           lambda n: fill(n // 2, "<template>", "<div>", "<table>")
                           + fill(n - n // 2, "", "x</tr>")),
    "custom_end_tags": ("end tags of a custom element behind a special one",
                        lambda n: halves(n, lambda i: "<x-a><div>" if i == 0 else "<x-b>",
                                         lambda i: "</x-a>")),
    "attribute_sets": ("tags of 17 attributes", attribute_sets),
    "text_in_i": ("nested formatting elements, each holding text", lambda n: fill(n, "", "x<i>")),
    "distinct_custom": ("nested custom elements of distinct names",
                        lambda n: fill(n, "", lambda i: f"<c{i}>")),
    "p_end_tags": ("paragraphs made by end tags", lambda n: fill(n, "", "</p>")),
    "selected_options": ("options cloned into selectedcontent", lambda n: fill(
        n, "<select><button><selectedcontent></button>", "<option selected>x</option>")),
    "selectedcontent_reclone": ("selectedcontent clones of one large option", reclone),
}


def build_driver(build_dir: pathlib.Path) -> pathlib.Path:
    def run(cmd):
        subprocess.run(cmd, check=True, capture_output=True, text=True)

    run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja",
         "-DCMAKE_BUILD_TYPE=Release", "-DPELLOMANTIX_BUILD_BENCHMARKS=ON"])
    run(["ninja", "-C", str(build_dir), "html_reader_driver"])
    return build_dir / "html_reader_driver"


def convert(driver: pathlib.Path, path: pathlib.Path, timeout: float):
    """(seconds, peak resident KiB) of one conversion, or None past the timeout."""
    try:
        out = subprocess.run([str(driver), "1", str(path)], check=True, capture_output=True,
                             text=True, timeout=timeout).stdout.split()
    except subprocess.TimeoutExpired:
        return None
    return float(out[1]), int(out[3])


def measure_family(driver: pathlib.Path, make, sizes, repeat: int, timeout: float,
                   tmp: pathlib.Path, base_kib: int):
    """(best seconds per size, None from a size that timed out on; peak ÷ input per size).

    The runs go round the sizes `repeat` times rather than repeating each size
    in turn, so that a spell of load from others on a shared machine lifts one
    run of several sizes, not every run of one size.
    """
    paths = []
    for size in sizes:
        path = tmp / f"input-{size}.html"
        path.write_text(make(size))
        paths.append(path)
    runs = [[] for _ in sizes]
    limit = len(sizes)  # sizes from here on timed out
    for _ in range(repeat):
        for i in range(limit):
            run = convert(driver, paths[i], timeout)
            if run is None:
                limit = i
                break
            runs[i].append(run)
    seconds = [min(r[0] for r in runs[i]) for i in range(limit)]
    peaks = [max(max(r[1] for r in runs[i]) - base_kib, 0) * 1024 / paths[i].stat().st_size
             for i in range(limit)]
    if limit < len(sizes):
        seconds.append(None)
    return seconds, peaks


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=str(ROOT / "build" / "bench"))
    parser.add_argument("--driver", help="an html_reader_driver already built")
    parser.add_argument("--min-kb", type=int, default=64)
    parser.add_argument("--max-kb", type=int, default=4096)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("--family", action="append", choices=sorted(FAMILIES))
    args = parser.parse_args()

    driver = pathlib.Path(args.driver) if args.driver else build_driver(pathlib.Path(args.build_dir))
    sizes = []
    kb = args.min_kb
    while kb <= args.max_kb:
        sizes.append(kb * 1024)
        kb *= 2
    names = args.family or list(FAMILIES)
    worst_ratio, worst_peak = 0.0, 0.0
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / "input.html"
        path.write_text("")
        # The least of a few runs: the empty input's peak varies by some pages.
        base_kib = min(convert(driver, path, args.timeout)[1] for _ in range(5))
        print(f"driver {driver}; sizes {sizes[0] // 1024} KB to {sizes[-1] // 1024} KB; "
              f"peak memory above {base_kib} KiB, the empty input's")
        print("| family | what grows | " + " | ".join(f"{s // 1024} KB" for s in sizes)
              + " | ratios per doubling | peak ÷ input |")
        print("|---|---|" + "---:|" * len(sizes) + "---|---:|")
        for name in names:
            what, make = FAMILIES[name]
            seconds, peaks = measure_family(driver, make, sizes, args.repeat, args.timeout,
                                            pathlib.Path(tmp), base_kib)
            # A time under a millisecond gives no ratio.
            ratios = [b / a if a > 0.001 else None
                      for a, b in zip(seconds, seconds[1:]) if b is not None]
            cells = [f"{s:.3f}" if s is not None else f"> {args.timeout:.0f}" for s in seconds]
            cells += [""] * (len(sizes) - len(cells))
            # Below a tenth of a second the process start dominates; those
            # ratios say nothing about the work.
            timed = [r for r, s in zip(ratios, seconds[1:])
                     if r is not None and s is not None and s >= 0.1]
            ratio_text = " ".join("–" if r is None else f"{r:.2f}" for r in ratios)
            peak = max(peaks) if peaks else float("nan")
            worst_ratio = max([worst_ratio] + timed)
            worst_peak = max(worst_peak, peak)
            print(f"| {name} | {what} | " + " | ".join(cells)
                  + f" | {ratio_text} | {peak:.1f}× |", flush=True)
    print(f"largest ratio where a run took at least 0.1 s: {worst_ratio:.2f}; "
          f"largest peak: {worst_peak:.1f}× the input")
    return 0


if __name__ == "__main__":
    sys.exit(main())
