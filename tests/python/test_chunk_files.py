"""The chunk_files function: paths in, the chunks of every file in path order out;
its argument handling, the two error policies, read failures, the worker pool's size
and the interpreter lock."""

import errno
import os
import pathlib
import sys

import pytest

import pellomantix
from pellomantix import _pellomantix

from failures import check_failure, notes_of, read_failure
from processes import chunk_files_elsewhere

chunk = _pellomantix.chunk
chunk_files = _pellomantix.chunk_files
UTF8_FILE_NAMES = sys.getfilesystemencoding() == "utf-8"
STRATEGY_ERROR = "unknown strategy '{}'; supported strategies are 'fixed' and 'sentence'"


def write(directory, name, content):
    path = directory / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content.encode("utf-8") if isinstance(content, str) else content)
    return path


def summary(chunks):
    """Everything a chunk carries, as JSON-compatible lists."""
    return [
        [c.metadata["source_file"], c.index, c.metadata["total_chunks"], c.start, c.end, c.text]
        for c in chunks
    ]


def expected(files, *args, **kwargs):
    """What chunk_files gives for (path, plain text) pairs: chunk's result for each
    text, in path order, with that file's source_file and count."""
    out = []
    for path, text in files:
        chunks = chunk(text, *args, **kwargs)
        out += [[path, c.index, len(chunks), c.start, c.end, c.text] for c in chunks]
    return out



def os_cause(number):
    return f"{os.strerror(number)} (os error {number})"


def prose(seed, words):
    vocabulary = ["alpha", "beta", "gamma", "delta.", "Größe", "中文", "ε", "x\u00a0y", "end."]
    return " ".join(vocabulary[(seed * 7 + i * 3) % len(vocabulary)] for i in range(words))


@pytest.fixture
def two_files(tmp_path):
    a = write(tmp_path, "a.txt", "one two three four five")
    b = write(tmp_path, "b.txt", "six seven\neight")
    return str(a), str(b)


# --- results ----------------------------------------------------------------------------------


def test_chunks_follow_the_path_order_and_index_restarts_per_file(two_files):
    a, b = two_files
    chunks = chunk_files([a, b], 2)
    assert [c.index for c in chunks] == [0, 1, 2, 0, 1]
    assert [c.metadata["total_chunks"] for c in chunks] == [3, 3, 3, 2, 2]
    assert [c.text for c in chunks] == ["one two", "three four", "five", "six seven", "eight"]
    assert summary(chunks) == expected(
        [(a, "one two three four five"), (b, "six seven\neight")], 2
    )
    swapped = chunk_files([b, a], 2)
    assert summary(swapped) == summary(chunks[3:]) + summary(chunks[:3])


def test_a_slow_first_file_keeps_its_place(tmp_path):
    files = [(str(write(tmp_path, "big.txt", prose(0, 400_000))), prose(0, 400_000))]
    for i in range(60):
        text = prose(i, i * 5)  # the first small one is empty
        files.append((str(write(tmp_path, f"small{i}.txt", text)), text))
    paths = [path for path, _ in files]
    assert summary(chunk_files(paths, 50, 10)) == expected(files, 50, 10)


def test_the_same_path_twice_is_read_twice(two_files):
    a, _ = two_files
    chunks = chunk_files((a, a), 3)
    assert summary(chunks) == 2 * expected([(a, "one two three four five")], 3)
    assert len({id(c.metadata) for c in chunks}) == len(chunks) == 4


def test_every_chunk_records_the_strategy_in_a_dict_of_its_own(tmp_path):
    text = "One. Two three. Four five six. Seven."
    path = str(write(tmp_path, "s.txt", text))
    chunks = chunk_files([path], 3, strategy="sentence", on_error="skip")
    assert summary(chunks) == expected([(path, text)], 3, strategy="sentence")
    assert {c.metadata["strategy_used"] for c in chunks} == {"sentence"}
    chunks[0].metadata["extra"] = 1
    assert all("extra" not in c.metadata for c in chunks[1:])


@pytest.mark.parametrize(
    "content, plain",
    [
        (
            "# Title\n\nSome **bold** and [a link](http://x).",
            "Title\n\nSome bold and a link.",
        ),
        (
            "\ufeff## Größe zählt\n![Bild](x.png) __fett__ und [ein](y) *Stern*",
            "Größe zählt\nBild fett und ein *Stern*",
        ),
    ],
    ids=["heading, emphasis and link", "BOM, non-ASCII heading, image and underscores"],
)
def test_markdown_files_are_chunked_as_their_plain_text(tmp_path, content, plain):
    path = str(write(tmp_path, "doc.md", content))
    chunks = chunk_files([path], 2)
    assert summary(chunks) == expected([(path, plain)], 2)
    assert all(c.text == plain[c.start : c.end] for c in chunks)


# --- source_file ------------------------------------------------------------------------------


class FsPath:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


@pytest.mark.parametrize(
    "make_item, source_file",
    [
        (lambda path: str(path), lambda path: str(path)),
        (lambda path: path, lambda path: str(path)),
        (lambda path: FsPath(str(path)), lambda path: str(path)),
        (lambda path: "docs/a.md", lambda path: "docs/a.md"),
        (lambda path: pathlib.PurePath("docs") / "a.md", lambda path: "docs/a.md"),
    ],
    ids=["str", "pathlib.Path", "__fspath__", "relative str", "relative PurePath"],
)
def test_source_file_is_the_fspath_string(tmp_path, monkeypatch, make_item, source_file):
    path = write(tmp_path, "docs/a.md", "a b c")
    monkeypatch.chdir(tmp_path)
    chunks = chunk_files([make_item(path)], 2)
    assert [c.metadata["source_file"] for c in chunks] == [source_file(path)] * 2


@pytest.mark.skipif(not UTF8_FILE_NAMES, reason="file names are not UTF-8 here")
def test_source_file_of_names_beyond_ascii(tmp_path):
    utf8 = write(tmp_path, "café 中.txt", "x y")
    undecodable = write(tmp_path, os.fsdecode(b"caf\xe9.txt"), "x y")
    chunks = chunk_files([utf8, str(undecodable)], 5)
    assert [c.metadata["source_file"] for c in chunks] == [str(utf8), None]
    assert [c.text for c in chunks] == ["x y", "x y"]


# --- the error policies -----------------------------------------------------------------------


@pytest.fixture
def mixed_paths(tmp_path):
    ok = write(tmp_path, "ok.txt", "first file here")
    ok2 = write(tmp_path, "ok2.md", "# second\nfile")
    missing = tmp_path / "missing.txt"
    return [str(ok), str(missing), str(tmp_path / "bad.pdf"), str(ok2)]


def failure_messages(paths):
    missing, bad = paths[1], paths[2]
    return {
        ("OSError", read_failure(missing, os_cause(errno.ENOENT))),
        ("ValueError", f"unsupported file extension '.pdf' for '{bad}'; "
                       "supported: .txt, .md, .markdown, .html, .htm"),
    }


def test_skip_leaves_failing_files_out(mixed_paths):
    ok, _, _, ok2 = mixed_paths
    chunks = chunk_files(mixed_paths, 2, on_error="skip")
    assert summary(chunks) == expected([(ok, "first file here"), (ok2, "second\nfile")], 2)


def test_skip_with_every_file_failing_gives_nothing(mixed_paths):
    assert chunk_files(mixed_paths[1:3] * 5, 2, 0, "fixed", "skip") == []


def test_raise_gives_one_of_the_failures_and_no_chunks(mixed_paths):
    # Many files around the two failing ones, so that they run on different threads.
    ok, missing, bad, ok2 = mixed_paths
    paths = [ok] * 30 + [missing] + [ok2] * 30 + [bad] + [ok] * 30
    for _ in range(5):
        with pytest.raises((OSError, ValueError)) as raised:
            chunk_files(paths, 2)
        assert (type(raised.value).__name__, str(raised.value)) in failure_messages(mixed_paths)


def with_threads(threads, *args, **kwargs):
    """chunk_files in a new interpreter whose worker pool has `threads` threads (the pool
    is made once per process)."""
    (outcome,) = chunk_files_elsewhere([[args, kwargs]], threads=threads, timeout=300)
    return outcome


@pytest.mark.parametrize("first_failing", [1, 2], ids=["missing first", "unsupported first"])
def test_raise_on_one_thread_gives_the_first_failing_paths_error(mixed_paths, first_failing):
    ok, _, _, ok2 = mixed_paths
    failing = [mixed_paths[first_failing], mixed_paths[3 - first_failing]]
    paths = [ok] * 10 + failing[:1] + [ok2] * 10 + failing[1:] + [ok]
    (first,) = [m for m in failure_messages(mixed_paths) if failing[0] in m[1]]
    assert with_threads(1, paths, 2) == {"error": list(first)}
    many = with_threads(8, paths, 2)["error"]
    assert tuple(many) in failure_messages(mixed_paths)


def test_one_and_eight_threads_give_the_same_result(tmp_path, mixed_paths):
    paths = []
    for i in range(80):
        name = f"f{i}.md" if i % 3 == 0 else f"f{i}.txt"
        paths.append(str(write(tmp_path, name, f"# part {i}\n" + prose(i, (i * 37) % 500))))
    paths[40:40] = mixed_paths
    for args, kwargs in [
        ((paths, 7, 2), {"on_error": "skip"}),
        ((paths[:40], 9), {"strategy": "sentence"}),
    ]:
        one = with_threads(1, *args, **kwargs)
        assert one == with_threads(8, *args, **kwargs)
        assert one == {"chunks": summary(chunk_files(*args, **kwargs))}
        assert len(one["chunks"]) > 500


@pytest.mark.parametrize("on_error", ["raise", "skip"])
def test_unknown_strategy_fails_each_file(two_files, on_error):
    call = lambda paths: chunk_files(paths, 2, strategy="Fixed", on_error=on_error)  # noqa: E731
    assert call([]) == []
    if on_error == "skip":
        assert call(two_files) == []
        return
    with pytest.raises(ValueError) as raised:
        call(two_files)
    assert str(raised.value) == STRATEGY_ERROR.format("Fixed")


@pytest.mark.parametrize("on_error", ["raise", "skip"])
@pytest.mark.parametrize(
    "paths",
    [[], (), range(0), bytearray(), b""],
    ids=["list", "tuple", "range", "bytearray", "bytes"],
)
def test_no_paths_give_no_chunks(paths, on_error):
    assert chunk_files(paths, 1, on_error=on_error) == []
    assert chunk_files(paths, 5, strategy="nope", on_error=on_error) == []


# --- read failures ----------------------------------------------------------------------------


def test_read_failures_are_plain_os_errors(tmp_path):
    missing = tmp_path / "gone.txt"
    directory = tmp_path / "folder.md"
    directory.mkdir()
    invalid = write(tmp_path, "bad.txt", b"fine \xc0\xaf overlong")
    surrogate = write(tmp_path, "sur.md", b"\xed\xa0\x80")
    nul = str(tmp_path / "a") + "\0.txt"
    cases = [
        (missing, read_failure(missing, os_cause(errno.ENOENT))),
        (directory, read_failure(directory, os_cause(errno.EISDIR))),
        (invalid, read_failure(invalid, "stream did not contain valid UTF-8")),
        (surrogate, read_failure(surrogate, "stream did not contain valid UTF-8")),
        (nul, read_failure(nul, "file name contained an unexpected NUL byte")),
    ]
    if UTF8_FILE_NAMES:
        undecodable = os.fsdecode(str(tmp_path).encode() + b"/gone\xff\xfe.txt")
        shown = f"{tmp_path}/gone\ufffd\ufffd.txt"
        cases.append((undecodable, read_failure(shown, os_cause(errno.ENOENT))))
    for path, message in cases:
        with pytest.raises(OSError) as raised:
            chunk_files([path], 5)
        error = raised.value
        assert type(error) is OSError, path
        assert (str(error), error.args, error.errno) == (message, (message,), None)
        assert notes_of(error) == []


# --- arguments --------------------------------------------------------------------------------


class SequenceLike:
    """A sequence by __getitem__ alone; its __len__ may fail or lie."""

    def __init__(self, items, length=None, fail_at=None):
        self.items, self.length, self.fail_at = items, length, fail_at

    def __len__(self):
        if self.length is None:
            raise RuntimeError("no length today")
        return self.length

    def __getitem__(self, i):
        if i == self.fail_at:
            raise LookupError("no item today")
        return self.items[i]


class BytesPath:
    def __fspath__(self):
        return b"a.txt"


class FailingPath:
    def __fspath__(self):
        raise KeyError("no path today")


def untouched_generator(record):
    record.append("started")
    yield "a.txt"


FSPATH_ERROR = "expected str, bytes or os.PathLike object, not {}"

# (arguments, exception type, exact message or None for the interpreter's own, noted parameter)
ARGUMENT_CASES = {
    "str": (("a.txt", 10), TypeError, "a 'str' cannot be extracted to a list of paths", "paths"),
    "str subclass": ((type("Name", (str,), {})("a.txt"), 10), TypeError,
                     "a 'str' cannot be extracted to a list of paths", "paths"),
    "str before max_tokens": (("a.txt", -1), TypeError,
                              "a 'str' cannot be extracted to a list of paths", "paths"),
    "dict": (({"a.txt": 1}, 10), TypeError,
             "'dict' object is not an instance of 'Sequence'", "paths"),
    "dict keys": (({"a.txt": 1}.keys(), 10), TypeError,
                  "'dict_keys' object is not an instance of 'Sequence'", "paths"),
    "set": (({"a.txt"}, 10), TypeError, "'set' object is not an instance of 'Sequence'", "paths"),
    "iterator": ((iter(["a.txt"]), 10), TypeError,
                 "'list_iterator' object is not an instance of 'Sequence'", "paths"),
    "single path": ((pathlib.Path("a.txt"), 10), TypeError,
                    f"'{type(pathlib.Path()).__qualname__}' object is not an instance of "
                    "'Sequence'", "paths"),
    "None": ((None, 10), TypeError, "'None' is not an instance of 'Sequence'", "paths"),
    "bytes object": ((b"ab", 10), TypeError, FSPATH_ERROR.format("int"), "paths"),
    "bytes path": (([b"a.txt"], 10), TypeError,
                   "'bytes' object is not an instance of 'str'", "paths"),
    "__fspath__ gives bytes": (([BytesPath()], 10), TypeError,
                               "'bytes' object is not an instance of 'str'", "paths"),
    "__fspath__ raises": ((["a.txt", FailingPath()], 10), KeyError, None, "paths"),
    "int item after a good one": ((["a.txt", 3], 10), TypeError, FSPATH_ERROR.format("int"),
                                  "paths"),
    "None item": (([None], 10), TypeError, FSPATH_ERROR.format("NoneType"), "paths"),
    "lone surrogate": ((["a\ud800.txt"], 10), UnicodeEncodeError, None, "paths"),
    "iteration fails": ((SequenceLike(["a.txt", "b.txt"], fail_at=1), 10), LookupError,
                        "no item today", "paths"),
    # the other conversions, in parameter order, before any value check
    "negative max_tokens": (([], -1), OverflowError, None, "max_tokens"),
    "max_tokens beats on_error": (([], -1, 0, "fixed", "bad"), OverflowError, None, "max_tokens"),
    "None overlap": (([], 3, None), TypeError, None, "overlap"),
    "None strategy beats max_tokens 0": (([], 0, 0, None), TypeError,
                                         "'None' is not an instance of 'str'", "strategy"),
    "surrogate strategy": (([], 3, 0, "fi\udc80"), UnicodeEncodeError, None, "strategy"),
    "None on_error": (([], 3, 0, "fixed", None), TypeError,
                      "'None' is not an instance of 'str'", "on_error"),
    "bytes on_error": (([], 3, 0, "fixed", b"skip"), TypeError,
                       "'bytes' object is not an instance of 'str'", "on_error"),
    # the checks: on_error, then max_tokens, then overlap; no file is touched
    "on_error in another case": (([], 0, 0, "fixed", "Skip"), ValueError,
                                 "unknown on_error 'Skip'; expected 'raise' or 'skip'", None),
    "on_error with a space": ((["gone.txt"], 0, 0, "nope", "raise "), ValueError,
                              "unknown on_error 'raise '; expected 'raise' or 'skip'", None),
    "empty on_error": (([], 5, 0, "fixed", ""), ValueError,
                       "unknown on_error ''; expected 'raise' or 'skip'", None),
    "non-ASCII on_error": (([], 5, 0, "fixed", "skïp"), ValueError,
                           "unknown on_error 'skïp'; expected 'raise' or 'skip'", None),
    "max_tokens 0": (([], 0), ValueError, "max_tokens must be greater than 0", None),
    "max_tokens 0 before files": ((["gone.txt", "x.pdf"], 0, 0, "fixed", "skip"), ValueError,
                                  "max_tokens must be greater than 0", None),
    "overlap equal to max_tokens": ((["gone.txt"], 2, 2), ValueError,
                                    "overlap must be smaller than max_tokens", None),
    # binding
    "nothing": ((), TypeError,
                "chunk_files() missing 2 required positional arguments: 'paths' and 'max_tokens'",
                None),
    "six positional": (([], 1, 0, "fixed", "raise", 6), TypeError,
                       "chunk_files() takes from 2 to 5 positional arguments but 6 were given",
                       None),
}


@pytest.mark.parametrize(
    "args, error, message, parameter", ARGUMENT_CASES.values(), ids=ARGUMENT_CASES.keys()
)
def test_argument_failure(args, error, message, parameter):
    check_failure(lambda: chunk_files(*args), error, message, parameter)


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"paths": [], "max_tokens": 1, "onerror": "skip"},
         "chunk_files() got an unexpected keyword argument 'onerror'"),
        ({"max_tokens": 1, "on_error": "skip"},
         "chunk_files() missing 1 required positional argument: 'paths'"),
    ],
)
def test_keyword_binding_failure(kwargs, message):
    with pytest.raises(TypeError) as raised:
        chunk_files(**kwargs)
    assert str(raised.value) == message
    assert notes_of(raised.value) == []


def test_a_generator_is_refused_before_any_item_is_read():
    record = []
    with pytest.raises(TypeError) as raised:
        chunk_files(untouched_generator(record), 3)
    assert str(raised.value) == "'generator' object is not an instance of 'Sequence'"
    assert record == []


@pytest.mark.parametrize(
    "length", [None, 0, 1, sys.maxsize], ids=["__len__ raises", "too short", "exact", "absurd"]
)
def test_the_sequence_length_is_only_a_hint(two_files, length):
    paths = SequenceLike(list(two_files) * 2, length)
    expected_chunks = summary(chunk_files(list(two_files) * 2, 2))
    assert summary(chunk_files(paths, 2)) == expected_chunks
    assert sys.exc_info() == (None, None, None)


def test_every_argument_by_keyword(two_files):
    by_keyword = chunk_files(
        on_error="skip", strategy="sentence", overlap=1, max_tokens=3, paths=list(two_files)
    )
    by_position = chunk_files(list(two_files), 3, 1, "sentence", "skip")
    assert summary(by_keyword) == summary(by_position) == expected(
        [(two_files[0], "one two three four five"), (two_files[1], "six seven\neight")],
        3, 1, "sentence",
    )


def test_the_package_exports_it():
    assert pellomantix.chunk_files is chunk_files


# --- the interpreter lock (the counter fixture is in conftest.py) ----------------------------


def test_other_threads_run_while_chunk_files_works(tmp_path, counter):
    text = "Lorem ipsum dolor sit amet. " * 80_000  # 2.2 MB a file
    paths = [write(tmp_path, f"long{i}.txt", text) for i in range(8)]
    assert counter.advances_during(lambda: chunk_files(paths, 256))
