"""Bad input at the boundary, beyond the cases of the function suites: files that
fail to read in ways those do not cover, paths and strings that cannot be encoded,
integers out of range and callbacks that raise. Each gives its exact exception."""

import errno
import os
import socket
import sys

import pytest

from pellomantix import _pellomantix

from failures import check_failure, read_failure
from processes import SANITIZER, chunk_files_elsewhere

chunk = _pellomantix.chunk
chunk_files = _pellomantix.chunk_files
UTF8_FILE_NAMES = sys.getfilesystemencoding() == "utf-8"



INVALID_UTF8 = {
    "at the start": b"\xffabc def",
    "a stray continuation byte at the start": b"\x80abc",
    "in the middle": b"abc \xed\xa0\x80 def",
    "overlong in the middle": b"abc \xe0\x80\xaf def",
    "above U+10FFFF in the middle": b"abc \xf4\x90\x80\x80 def",
    "a sequence cut at the end": b"abc def \xe2\x82",
    "a lead byte at the end": b"abc def\xc3",
    "after a byte-order mark": b"\xef\xbb\xbf\xfe",
}


@pytest.mark.parametrize("extension", ["txt", "md"])
@pytest.mark.parametrize("content", INVALID_UTF8.values(), ids=INVALID_UTF8.keys())
def test_invalid_utf8_anywhere_in_a_file(tmp_path, content, extension):
    path = tmp_path / f"bad.{extension}"
    path.write_bytes(content)
    for on_error in ("raise", "skip"):
        if on_error == "skip":
            assert chunk_files([path], 3, on_error="skip") == []
            continue
        with pytest.raises(OSError) as raised:
            chunk_files([path], 3)
        message = read_failure(path, "stream did not contain valid UTF-8")
        assert type(raised.value) is OSError
        assert (str(raised.value), raised.value.errno) == (message, None)


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads files whatever their mode")
def test_an_unreadable_file(tmp_path):
    path = tmp_path / "secret.txt"
    path.write_text("words")
    path.chmod(0)
    with pytest.raises(OSError) as raised:
        chunk_files([path], 3)
    cause = f"{os.strerror(errno.EACCES)} (os error {errno.EACCES})"
    assert type(raised.value) is OSError and str(raised.value) == read_failure(path, cause)


# Opening must not wait for a FIFO's writer, and nothing but a regular file may be read
# (a device may never end). The calls run in a new interpreter with a time limit and,
# where the sanitizers allow, an address-space limit, so that a wait or an endless read
# fails the test instead of stalling the run or taking the machine's memory.
NOT_REGULAR = "not a regular file"


@pytest.fixture
def special_files(tmp_path):
    """Paths with supported extensions that are no regular files, with their causes."""
    fifo = tmp_path / "pipe.txt"
    os.mkfifo(fifo)
    causes = {str(fifo): NOT_REGULAR}
    for name, device in [("zero.txt", "/dev/zero"), ("random.md", "/dev/urandom"),
                         ("null.html", "/dev/null")]:
        (tmp_path / name).symlink_to(device)
        causes[str(tmp_path / name)] = NOT_REGULAR
    with socket.socket(socket.AF_UNIX) as listening:
        listening.bind(str(tmp_path / "socket.txt"))
        enxio = errno.ENXIO
        causes[str(tmp_path / "socket.txt")] = f"{os.strerror(enxio)} (os error {enxio})"
        yield causes


def test_only_regular_files_are_read(tmp_path, special_files):
    target = tmp_path / "target.txt"
    target.write_text("one two three four five")
    linked = tmp_path / "linked.txt"
    linked.symlink_to(target)
    proc = tmp_path / "version.txt"  # /proc reports a size of 0
    proc.symlink_to("/proc/version")
    readable = [str(target), str(linked), str(proc)]
    special = list(special_files)
    mixed = [readable[0], *special[:3], readable[1], *special[3:], readable[2]]

    calls = [[[[path], 3], {"on_error": on_error}] for path in special
             for on_error in ("raise", "skip")]
    calls += [[[mixed, 3], {"on_error": "skip"}], [[mixed, 3], {"on_error": "raise"}]]
    outcomes = chunk_files_elsewhere(
        calls, timeout=60, address_space=None if SANITIZER else 4 << 30)

    errors = {path: ["OSError", read_failure(path, cause)] for path, cause in special_files.items()}
    for path, raised, skipped in zip(special, outcomes[0::2], outcomes[1::2]):
        assert raised == {"error": errors[path]}
        assert skipped == {"chunks": []}
    *_, mixed_skipped, mixed_raised = outcomes
    expected = []
    for path in readable:
        with open(path, encoding="utf-8") as file:
            chunks = chunk(file.read(), 3)
        expected += [[path, c.index, len(chunks), c.start, c.end, c.text] for c in chunks]
    assert mixed_skipped == {"chunks": expected}
    assert mixed_raised["error"] in errors.values()


@pytest.mark.skipif(not UTF8_FILE_NAMES, reason="file names are not UTF-8 here")
@pytest.mark.parametrize(
    "name, shown",
    [(b"notes.\xff\xfe", "notes.\ufffd\ufffd"), (b"notes.t\xc3", "notes.t\ufffd"),
     (b"a.md.\xed\xa0\x80", "a.md.\ufffd\ufffd\ufffd")],
    ids=["two invalid bytes", "a cut sequence", "an encoded surrogate"],
)
def test_an_extension_that_is_not_utf8_is_no_extension(tmp_path, name, shown):
    path = os.fsdecode(os.fsencode(tmp_path) + b"/" + name)
    with open(path, "w") as file:
        file.write("words")  # exists, but is never opened
    with pytest.raises(ValueError) as raised:
        chunk_files([path], 3)
    assert str(raised.value) == f"file '{tmp_path}/{shown}' has no recognizable extension"
    assert chunk_files([path], 3, on_error="skip") == []


class RaisingIterator:
    """Passes the sequence test; its iterator fails after one path."""

    def __getitem__(self, i):
        return "a.txt"

    def __iter__(self):
        yield "a.txt"
        raise ArithmeticError("iteration broke")


class IterNotAnIterator:
    def __getitem__(self, i):
        return "a.txt"

    def __iter__(self):
        return 5


class FspathReturnsInt:
    def __fspath__(self):
        return 5


# (call, exception type, exact message or None for the interpreter's own, noted parameter)
CASES = {
    "lone surrogate in on_error": (
        lambda: chunk_files([], 3, on_error="ski\udc80p"), UnicodeEncodeError, None, "on_error"),
    "lone surrogate in on_error after a bad strategy value": (
        lambda: chunk_files([], 3, 0, "nope", "\ud800"), UnicodeEncodeError, None, "on_error"),
    "huge max_tokens for chunk": (lambda: chunk("a", 2**1000), OverflowError, None, "max_tokens"),
    "huge negative overlap for chunk": (
        lambda: chunk("a", 3, -(2**1000)), OverflowError, None, "overlap"),
    "overlap 2**64 for chunk_files": (
        lambda: chunk_files([], 3, 2**64), OverflowError, None, "overlap"),
    "negative overlap for chunk_files": (
        lambda: chunk_files([], 3, -1), OverflowError, None, "overlap"),
    "largest max_tokens and overlap for chunk_files": (
        lambda: chunk_files([], 2**64 - 1, 2**64 - 1), ValueError,
        "overlap must be smaller than max_tokens", None),
    "an iterator that raises": (
        lambda: chunk_files(RaisingIterator(), 3), ArithmeticError, "iteration broke", "paths"),
    "__iter__ that gives no iterator": (
        lambda: chunk_files(IterNotAnIterator(), 3), TypeError,
        "iter() returned non-iterator of type 'int'", "paths"),
    "__fspath__ that gives an int": (
        lambda: chunk_files([FspathReturnsInt()], 3), TypeError,
        "expected FspathReturnsInt.__fspath__() to return str or bytes, not int", "paths"),
}


@pytest.mark.parametrize("call, error, message, parameter", CASES.values(), ids=CASES.keys())
def test_failure(call, error, message, parameter):
    check_failure(call, error, message, parameter)
