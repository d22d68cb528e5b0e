"""Soak and leak check of the extension module (not part of the normal test run).

1. After a warm-up, a mix of calls (100,000 by default) of chunk, chunk_files,
   sentence_boundaries, repr, attribute and metadata access and every error path
   of the boundary, each result or exception checked. The resident set size at
   the end of the warm-up and at the end must differ by less than 1 MB. Also shown,
   as the exact signals of a leak: the bytes the C heap has in use and the number
   of blocks Python's allocator has handed out (the RSS moves with the heap's
   fragmentation as well).
2. Several Python threads (8 by default) call chunk_files on one shared corpus for
   a while (60 seconds by default); every result must equal that of a serial run,
   and every thread must finish.

    python tests/soak/soak.py                     # the full run
    python tests/soak/soak.py --calls 20000 --seconds 10

Exits non-zero on any wrong result, on RSS growth of 1 MB or more, or on a thread
that does not finish (a crash ends the process by itself). For leaks proper, run it
on a module built with AddressSanitizer (see pytest_asan in scripts/dev.sh, same
environment) with --rss-limit-kib 0: LeakSanitizer reports any block that was
never freed when the process ends.
"""

from __future__ import annotations

import argparse
import contextlib
import ctypes
import errno
import gc
import io
import os
import random
import sys
import tempfile
import threading
import time
from pathlib import Path

from pellomantix import _pellomantix

# Every call into the module is counted: the three functions, constructing Chunk, and
# each read of a Chunk attribute or its repr.
calls = 0


def counted(function):
    def call(*args, **kwargs):
        global calls
        calls += 1
        return function(*args, **kwargs)

    return call


chunk = counted(_pellomantix.chunk)
chunk_files = counted(_pellomantix.chunk_files)
sentence_boundaries = counted(_pellomantix.sentence_boundaries)
Chunk = counted(_pellomantix.Chunk)
chunk_repr = counted(repr)
attribute = counted(getattr)

STRATEGY_ERROR = "unknown strategy '{}'; supported strategies are 'fixed' and 'sentence'"
SUPPORTED = ".txt, .md, .markdown, .html, .htm"


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


try:
    _libc = ctypes.CDLL(None)
    _malloc_trim = _libc.malloc_trim
    _mallinfo2 = _libc.mallinfo2
    _mallinfo2.restype = _MallInfo2
except (OSError, AttributeError):
    _malloc_trim = _mallinfo2 = None


def heap_in_use() -> int | None:
    """Bytes the C heap has handed out and not taken back (glibc), all threads."""
    if _mallinfo2 is None:
        return None
    info = _mallinfo2()
    return info.uordblks + info.hblkhd


def rss_bytes() -> int:
    """The resident set size once garbage is collected and the C allocator has given its
    free memory back (glibc's malloc_trim, also for the worker threads' arenas), so that
    what remains is memory in use rather than the allocator's caches. malloc_trim keeps one
    thing: the free top of each per-thread arena, up to malloc's trim threshold (raised
    whenever a block that malloc had mapped is freed), so every pool thread may hold that
    much beside what is in use."""
    gc.collect()
    if _malloc_trim is not None:
        _malloc_trim(0)
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def words(rng: random.Random, n: int) -> str:
    vocabulary = ["alpha", "beta", "Dr.", "e.g.", "Größe", "中文。", "日本語", "x?y", "end.",
                  "naïve", "e\u0301", "a\u200bb", "\u00a0", "\n", "\n\n", "**bold**",
                  "[link](target)", "# ", "😀", "U.S.A.", "wait!no"]
    return " ".join(rng.choice(vocabulary) for _ in range(n))


# --- the corpus --------------------------------------------------------------------------------


class Corpus:
    """Readable files of every kind, and files and paths that fail in every way."""

    def __init__(self, root: Path, rng: random.Random):
        self.root = root
        self.good: list[str] = []
        for i in range(60):
            kind = ["txt", "md", "markdown", "html", "htm", "TXT"][i % 6]
            body = words(rng, rng.choice([0, 3, 40, 400, 3000]))
            if kind in ("html", "htm"):
                body = (f"<html><head><title>t{i}</title><style>p{{}}</style></head><body>"
                        f"<p>{body}</p><script>var x = 1;</script><p>&amp; more</p></body></html>")
            if i % 7 == 0:
                body = "\ufeff" + body
            self.good.append(self.write(f"good{i}.{kind}", body.encode()))
        self.missing = str(root / "missing.txt")
        self.directory = str(root / "folder.md")
        os.mkdir(self.directory)
        self.unsupported = self.write("report.PDF", b"x")
        self.no_extension = self.write("README", b"x")
        self.invalid = {
            where: self.write(f"invalid_{where}.txt", content)
            for where, content in [("start", b"\xff rest of it"), ("middle", b"ok \xc0\xaf ok"),
                                   ("end", b"ends in a cut \xe2\x82")]
        }
        self.nul = str(root / "a") + "\0.txt"
        undecodable = os.fsdecode(str(root).encode() + b"/name.\xff\xfe")
        self.undecodable_extension = undecodable
        self.undecodable_shown = f"{root}/name.\ufffd\ufffd"

    def write(self, name: str, content: bytes) -> str:
        path = self.root / name
        path.write_bytes(content)
        return str(path)


def read_failure(path: str, cause: str) -> str:
    return f"failed to read '{path}': {cause}"


def os_cause(number: int) -> str:
    return f"{os.strerror(number)} (os error {number})"


# --- objects that fail inside the conversions -----------------------------------------------------


class IndexRaises:
    def __index__(self):
        raise LookupError("no index")


class FspathRaises:
    def __fspath__(self):
        raise KeyError("no path")


class LenRaises:
    """A sequence whose __len__ fails; that failure is only a hint and is dropped."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        raise RuntimeError("no length")

    def __getitem__(self, i):
        return self.items[i]


class IterationRaises:
    def __len__(self):
        return 2

    def __getitem__(self, i):
        if i == 1:
            raise LookupError("no item")
        return "a.txt"


def fault_exception_class():
    """FaultException exists only once a fault was raised: make one with an allocation
    failure inside a getter (CPython's _testcapi), or give None."""
    try:
        import _testcapi
    except ImportError:
        return None
    if not hasattr(_testcapi, "set_nomemory"):
        return None
    (c,) = chunk("x" * 1000, 5)
    hook, sys.unraisablehook = sys.unraisablehook, lambda unraisable: None
    for start in range(10):
        _testcapi.set_nomemory(start, start + 1)
        try:
            c.text
        except BaseException as e:  # noqa: BLE001
            if type(e).__name__ == "FaultException":
                return type(e)
        finally:
            _testcapi.remove_mem_hooks()
            sys.unraisablehook = hook
    return None


# --- the mix ----------------------------------------------------------------------------------


class Failed(AssertionError):
    pass


def check(condition: bool, what: str) -> None:
    if not condition:
        raise Failed(what)


def expect_error(call, error_type, message=None):
    try:
        call()
    except error_type as e:
        check(type(e) is error_type, f"{type(e).__name__} instead of {error_type.__name__}")
        if message is not None:
            check(str(e) == message, f"message {str(e)!r}, expected {message!r}")
        return
    raise Failed(f"no {error_type.__name__} raised")


class Mix:
    def __init__(self, corpus: Corpus, rng: random.Random):
        self.corpus = corpus
        self.rng = rng
        self.texts = [words(rng, n) for n in (0, 1, 5, 50, 500)] + ["", "  \n ", "Größe. Ja."]
        self.fault_class = fault_exception_class()
        self.operations = [
            self.chunk_and_check, self.chunk_files_and_check, self.sentence_boundaries_tile,
            self.chunk_attributes, self.binding_errors, self.conversion_errors,
            self.value_errors, self.paths_errors, self.file_errors, self.chunk_class_errors,
        ]
        if self.fault_class is not None:
            self.operations.append(self.resumed_faults)
        self.counts = {op.__name__: 0 for op in self.operations}

    def run_until(self, total_calls: int) -> None:
        while calls < total_calls:
            op = self.rng.choice(self.operations)
            op()
            self.counts[op.__name__] += 1

    def settings(self):
        max_tokens = self.rng.choice([1, 2, 7, 64, 2**64 - 1])
        overlap = self.rng.choice([0, 0, max_tokens - 1, min(3, max_tokens - 1)])
        return max_tokens, overlap, self.rng.choice(["fixed", "sentence"])

    def chunk_and_check(self):
        text = self.rng.choice(self.texts)
        max_tokens, overlap, strategy = self.settings()
        chunks = chunk(text, max_tokens, overlap, strategy)
        for i, c in enumerate(chunks[:3]):
            start, end = attribute(c, "start"), attribute(c, "end")
            check(attribute(c, "index") == i and attribute(c, "text") == text[start:end],
                  "chunk offsets")

    def chunk_files_and_check(self):
        paths = self.rng.sample(self.corpus.good, self.rng.choice([1, 2, 5, 20]))
        failing = [self.corpus.missing, self.corpus.unsupported, self.corpus.invalid["middle"]]
        max_tokens, overlap, strategy = self.settings()
        if self.rng.random() < 0.5:
            chunks = chunk_files(paths + failing, max_tokens, overlap, strategy, "skip")
        else:
            chunks = chunk_files(paths, max_tokens, overlap, strategy)
        check(all(attribute(c, "metadata")["source_file"] in paths for c in chunks[:3]),
              "source_file")

    def sentence_boundaries_tile(self):
        text = self.rng.choice(self.texts)
        spans = sentence_boundaries(text)
        check("".join(text[s:e] for s, e in spans) == text, "sentence spans tile the text")

    def chunk_attributes(self):
        (c, *_) = chunk("Größe \"zählt\"\n nicht e\u0301 \u00a0x", 3)
        check(chunk_repr(c) == 'Chunk(index=0, start=0, end=20, text="Größe \\"zählt\\"\\n nicht")',
              "repr")
        metadata = attribute(c, "metadata")
        check(metadata == {"source_file": None, "total_chunks": 2, "strategy_used": "fixed"},
              "metadata")
        metadata["extra"] = [1, 2, 3]
        check((attribute(c, "start"), attribute(c, "end"), attribute(c, "index"))
              == (0, len(attribute(c, "text")), 0), "numbers")

    def binding_errors(self):
        expect_error(lambda: chunk(), TypeError,
                     "chunk() missing 2 required positional arguments: 'text' and 'max_tokens'")
        expect_error(lambda: chunk("a", 1, 0, "fixed", 5), TypeError,
                     "chunk() takes from 2 to 4 positional arguments but 5 were given")
        expect_error(lambda: chunk("a", 1, text="b"), TypeError,
                     "chunk() got multiple values for argument 'text'")
        expect_error(lambda: chunk_files([], 1, onerror="skip"), TypeError,
                     "chunk_files() got an unexpected keyword argument 'onerror'")
        expect_error(lambda: sentence_boundaries("a", "b"), TypeError,
                     "sentence_boundaries() takes 1 positional arguments but 2 were given")

    def conversion_errors(self):
        expect_error(lambda: chunk(b"a", 1), TypeError, "'bytes' object is not an instance of 'str'")
        expect_error(lambda: chunk("a\ud800", 1), UnicodeEncodeError)
        expect_error(lambda: chunk("a", 1, strategy="\udfff"), UnicodeEncodeError)
        expect_error(lambda: chunk_files([], 1, on_error="sk\ud800ip"), UnicodeEncodeError)
        expect_error(lambda: chunk("a", -1), OverflowError)
        expect_error(lambda: chunk("a", 2**64), OverflowError)
        expect_error(lambda: chunk_files([], 5, -(2**80)), OverflowError)
        expect_error(lambda: chunk("a", IndexRaises()), LookupError, "no index")
        expect_error(lambda: chunk("a", 1.5), TypeError)
        expect_error(lambda: sentence_boundaries(None), TypeError,
                     "'None' is not an instance of 'str'")

    def value_errors(self):
        expect_error(lambda: chunk("a", 0), ValueError, "max_tokens must be greater than 0")
        expect_error(lambda: chunk("a", 2, 2), ValueError, "overlap must be smaller than max_tokens")
        expect_error(lambda: chunk("a", 2, strategy="Fixed"), ValueError,
                     STRATEGY_ERROR.format("Fixed"))
        expect_error(lambda: chunk_files([], 2, on_error="Skip"), ValueError,
                     "unknown on_error 'Skip'; expected 'raise' or 'skip'")
        expect_error(lambda: chunk_files([self.corpus.good[0]], 2, strategy="nope"), ValueError,
                     STRATEGY_ERROR.format("nope"))
        check(chunk_files([self.corpus.good[0]], 2, strategy="nope", on_error="skip") == [],
              "unknown strategy under skip")

    def paths_errors(self):
        expect_error(lambda: chunk_files("a.txt", 1), TypeError,
                     "a 'str' cannot be extracted to a list of paths")
        expect_error(lambda: chunk_files({"a.txt": 1}, 1), TypeError,
                     "'dict' object is not an instance of 'Sequence'")
        expect_error(lambda: chunk_files([b"a.txt"], 1), TypeError,
                     "'bytes' object is not an instance of 'str'")
        expect_error(lambda: chunk_files(["a.txt", FspathRaises()], 1), KeyError)
        expect_error(lambda: chunk_files(IterationRaises(), 1), LookupError, "no item")
        expect_error(lambda: chunk_files(["a\ud800.txt"], 1), UnicodeEncodeError)
        check(chunk_files(LenRaises([]), 1) == [], "__len__ failure is only a hint")

    def file_errors(self):
        c = self.corpus
        expect_error(lambda: chunk_files([c.missing], 3), OSError,
                     read_failure(c.missing, os_cause(errno.ENOENT)))
        expect_error(lambda: chunk_files([c.directory], 3), OSError,
                     read_failure(c.directory, os_cause(errno.EISDIR)))
        for path in c.invalid.values():
            expect_error(lambda: chunk_files([path], 3), OSError,
                         read_failure(path, "stream did not contain valid UTF-8"))
        expect_error(lambda: chunk_files([c.nul], 3), OSError,
                     read_failure(c.nul, "file name contained an unexpected NUL byte"))
        expect_error(lambda: chunk_files([c.unsupported], 3), ValueError,
                     f"unsupported file extension '.PDF' for '{c.unsupported}'; "
                     f"supported: {SUPPORTED}")
        expect_error(lambda: chunk_files([c.no_extension], 3), ValueError,
                     f"file '{c.no_extension}' has no recognizable extension")
        expect_error(lambda: chunk_files([c.undecodable_extension], 3), ValueError,
                     f"file '{c.undecodable_shown}' has no recognizable extension")

    def chunk_class_errors(self):
        expect_error(lambda: Chunk(), TypeError, "cannot create 'builtins.Chunk' instances")
        (c,) = chunk("a", 1)
        expect_error(lambda: setattr(c, "text", "b"), AttributeError)
        expect_error(lambda: attribute(c, "nothing"), AttributeError)

    def resumed_faults(self):
        fault = self.fault_class

        class Index:
            def __index__(self):
                raise fault("from __index__")

        class Path:
            def __fspath__(self):
                raise fault("from __fspath__")

        class Length(LenRaises):
            def __len__(self):
                raise fault("from __len__")

        class Items:
            def __getitem__(self, i):
                raise fault("from the iterator")

        stderr = io.StringIO()
        with contextlib.redirect_stderr(stderr):
            for call, message in [
                (lambda: chunk("a", Index()), "from __index__"),
                (lambda: chunk_files([Path()], 1), "from __fspath__"),
                (lambda: chunk_files(Length([]), 1), "from __len__"),
                (lambda: chunk_files(Items(), 1), "from the iterator"),
            ]:
                expect_error(call, fault, message)
        check(stderr.getvalue().count("Python stack trace below:") == 4, "resumed fault traces")


# --- threads ----------------------------------------------------------------------------------


def summary(chunks):
    return [(c.text, c.start, c.end, c.index, tuple(c.metadata.items())) for c in chunks]


def threaded(corpus: Corpus, threads: int, seconds: float) -> dict:
    failing = [corpus.missing, corpus.unsupported, corpus.invalid["end"], corpus.directory]
    calls = [
        ((corpus.good, 7, 2, "fixed", "raise"), {}),
        ((corpus.good + failing, 5, 0, "sentence", "skip"), {}),
        ((corpus.good[::-1], 64, 10, "sentence", "raise"), {}),
        ((failing + corpus.good[:10], 3, 1, "fixed", "skip"), {}),
    ]
    serial = [summary(chunk_files(*args, **kwargs)) for args, kwargs in calls]
    deadline = time.monotonic() + seconds
    done = [0] * threads
    wrong = [0] * threads
    errors: list[BaseException] = []

    def work(k: int) -> None:
        rng = random.Random(k)
        try:
            while time.monotonic() < deadline:
                i = rng.randrange(len(calls))
                args, kwargs = calls[i]
                if summary(chunk_files(*args, **kwargs)) != serial[i]:
                    wrong[k] += 1
                done[k] += 1
        except BaseException as e:  # noqa: BLE001
            errors.append(e)

    workers = [threading.Thread(target=work, args=(k,), daemon=True) for k in range(threads)]
    start = time.monotonic()
    for w in workers:
        w.start()
    for w in workers:
        w.join(timeout=max(0.0, deadline - time.monotonic()) + 60)
    hung = sum(w.is_alive() for w in workers)
    return {"calls": sum(done), "per_thread": done, "wrong": sum(wrong), "errors": errors,
            "hung": hung, "elapsed": time.monotonic() - start,
            "chunks_per_call": [len(s) for s in serial]}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--calls", type=int, default=100_000, help="calls after the warm-up")
    parser.add_argument("--warmup", type=int, default=50_000)
    parser.add_argument("--rss-limit-kib", type=int, default=1024,
                        help="the largest allowed RSS growth; 0: not checked")
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--seconds", type=float, default=60.0)
    args = parser.parse_args()

    rng = random.Random(20261218)
    with tempfile.TemporaryDirectory() as root:
        corpus = Corpus(Path(root), rng)
        mix = Mix(corpus, rng)
        if mix.fault_class is None:
            print("note: this interpreter cannot make a FaultException; resumed faults not run")
        started = time.monotonic()
        mix.run_until(args.warmup)
        warm = rss_bytes(), heap_in_use(), sys.getallocatedblocks()
        checkpoints = []
        for k in range(1, 10):
            mix.run_until(args.warmup + args.calls * k // 9)
            checkpoints.append(rss_bytes())
        final = checkpoints[-1], heap_in_use(), sys.getallocatedblocks()
        growth = final[0] - warm[0]
        print(f"mix: {args.warmup} warm-up calls, then {calls - args.warmup} calls, in "
              f"{time.monotonic() - started:.1f} s; operations:")
        for name, count in mix.counts.items():
            print(f"  {name:28} {count}")
        print(f"RSS after the warm-up: {warm[0] / 2**20:.2f} MiB; at nine checkpoints after it: "
              f"{', '.join(f'{c / 2**20:.2f}' for c in checkpoints)} MiB; growth "
              f"{growth / 1024:+.1f} KiB")
        if warm[1]:  # (a sanitizer's allocator reports nothing here)
            print(f"C heap in use: {warm[1] / 2**20:.2f} MiB after the warm-up, "
                  f"{final[1] / 2**20:.2f} MiB at the end ({(final[1] - warm[1]) / 1024:+.1f} KiB)")
        if warm[2]:  # (none with PYTHONMALLOC=malloc)
            print(f"Python allocator blocks: {warm[2]} after the warm-up, {final[2]} at the end")

        result = threaded(corpus, args.threads, args.seconds)
        print(f"threads: {args.threads} threads, {result['calls']} chunk_files calls in "
              f"{result['elapsed']:.1f} s (per thread {result['per_thread']}; chunks per call "
              f"{result['chunks_per_call']}); results differing from the serial run: "
              f"{result['wrong']}; exceptions: {len(result['errors'])}; threads not finished: "
              f"{result['hung']}")
        print(f"RSS after the threads: {rss_bytes() / 2**20:.2f} MiB")

    failed = []
    if args.rss_limit_kib and growth >= args.rss_limit_kib * 1024:
        failed.append(f"RSS grew by {args.rss_limit_kib} KiB or more")
    if result["wrong"] or result["errors"]:
        failed.append("threaded results differ from the serial run")
        for e in result["errors"][:3]:
            print(f"  {type(e).__name__}: {e}")
    if result["hung"]:
        print("FAILED: threads did not finish", flush=True)
        os._exit(1)
    for reason in failed:
        print(f"FAILED: {reason}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
