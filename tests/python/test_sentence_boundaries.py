"""sentence_boundaries: the sentence spans of a text, in character offsets."""

import pytest

from pellomantix import _pellomantix

sentence_boundaries = _pellomantix.sentence_boundaries

CASES = {
    "empty": ("", []),
    "spaces": ("   ", [(0, 3)]),
    "line feeds": ("\n\n", [(0, 1), (1, 2)]),
    "abbreviation joined": ("Dr. Smith arrived. He sat down.", [(0, 19), (19, 31)]),
    "character offsets": ("Größe. Ja.", [(0, 7), (7, 10)]),
    "astral characters": ("😀 ok. 𝔘 two.", [(0, 6), (6, 12)]),
}


@pytest.mark.parametrize("text, spans", CASES.values(), ids=CASES.keys())
def test_spans(text, spans):
    assert sentence_boundaries(text) == spans


def test_spans_tile_a_non_ascii_text():
    text = "Größe zählt. 中文。日本語です！ Ελληνικά; ναι? Ende.\u2029Neu e\u0301. "
    spans = sentence_boundaries(text)
    assert spans[0][0] == 0 and spans[-1][1] == len(text)
    assert all(a[1] == b[0] for a, b in zip(spans, spans[1:]))
    assert all(type(s) is tuple and len(s) == 2 for s in spans)
    assert "".join(text[s:e] for s, e in spans) == text
    assert text[spans[0][0] : spans[0][1]] == "Größe zählt. "
