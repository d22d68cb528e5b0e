"""chunk_files on HTML files: chunks of the reader's plain text, with character
offsets into that text."""

import pytest

from pellomantix import _pellomantix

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
