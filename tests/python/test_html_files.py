"""chunk_files on HTML files: chunks of the reader's plain text, with character
offsets into that text."""

import pytest

from pellomantix import _pellomantix

from processes import SANITIZER, chunk_files_elsewhere

chunk_files = _pellomantix.chunk_files


def write(directory, name, content):
    path = directory / name
    path.write_bytes(content.encode("utf-8"))
    return str(path)


@pytest.mark.parametrize("name", ["page.html", "page.HTM", "page.Html"])
def test_html_file_is_chunked_as_its_joined_text(tmp_path, name):
    path = write(tmp_path, name, "<p>Hello <b>big</b> world</p>")
    chunks = chunk_files([path], 100)
    assert [(c.text, c.start, c.end) for c in chunks] == [("Hello  big  world", 0, 17)]
    assert chunks[0].metadata["source_file"] == path


def test_offsets_count_characters_of_the_converted_text(tmp_path):
    # noscript holds raw text; the script block is removed before parsing.
    path = write(tmp_path, "a.html", "\ufeff<p>Grüße</p><noscript><b>x</b></noscript><p>Ende<script>x</script>")
    plain = "Grüße <b>x</b> Ende"
    chunks = chunk_files([path], 1)
    assert [c.text for c in chunks] == ["Grüße", "<b>x</b>", "Ende"]
    assert all(plain[c.start : c.end] == c.text for c in chunks)


def test_formatting_left_open_before_many_blocks_stays_in_bounded_memory(tmp_path):
    # The standard copies every open formatting element into every later block:
    # 10,000 of them and 12,000 blocks would be 120 million elements.
    open_b = "".join("<b id=%d>" % i for i in range(10_000))
    hostile = write(tmp_path, "hostile.html", "<div>" + open_b + "</div>" + "<div>x</div>" * 12_000)
    good = write(tmp_path, "good.html", "<p>one two</p>")
    calls = [[[[hostile, good], 2**40], {"on_error": on_error}] for on_error in ("raise", "skip")]
    outcomes = chunk_files_elsewhere(
        calls, timeout=120, address_space=None if SANITIZER else 1 << 30)
    hostile_text = " ".join(["x"] * 12_000)
    expected = [[hostile, 0, 1, 0, len(hostile_text), hostile_text], [good, 0, 1, 0, 7, "one two"]]
    assert outcomes == [{"chunks": expected}] * 2
