"""The chunk function: its results, their metadata, and the interpreter lock."""

import pytest

from pellomantix import _pellomantix

chunk = _pellomantix.chunk

MIXED = (
    "Größe zählt nicht. Ünïcödé: 中文字符 und 日本語のテキスト! "
    "Emoji 😀👍🏽 mit e\u0301 und a\u200bb.\u00a0Ελληνικά κείμενα; русский текст? "
    "עברית וגם हिन्दी\u2028x\u3000y 𝔘𝔫𝔦𝔠𝔬𝔡𝔢. Ende."
)


@pytest.mark.parametrize("strategy", ["fixed", "sentence"])
@pytest.mark.parametrize("max_tokens, overlap", [(1, 0), (3, 0), (4, 2), (7, 3), (1000, 0)])
def test_offsets_slice_the_source_on_non_ascii_text(strategy, max_tokens, overlap):
    chunks = chunk(MIXED, max_tokens, overlap, strategy)
    assert chunks
    for position, c in enumerate(chunks):
        assert c.text == MIXED[c.start : c.end]
        assert c.index == position
        assert c.metadata == {
            "source_file": None,
            "total_chunks": len(chunks),
            "strategy_used": strategy,
        }
    assert [c.end for c in chunks] == sorted({c.end for c in chunks})


def test_each_chunk_has_its_own_metadata_dict():
    first, second = chunk("one two three four", 2)
    assert (first.index, second.index) == (0, 1)
    assert first.metadata == second.metadata == {
        "source_file": None,
        "total_chunks": 2,
        "strategy_used": "fixed",
    }
    assert first.metadata is not second.metadata
    first.metadata["extra"] = 1
    assert "extra" not in second.metadata


@pytest.mark.parametrize("text", ["", " \t\n\u00a0\u3000 "])
def test_text_without_tokens_gives_no_chunks(text):
    assert chunk(text, 3) == []


def test_strategy_used_is_a_plain_str_made_from_the_argument():
    class Name(str):
        pass

    strategy = Name("fixed")
    (c,) = chunk("a b", 5, strategy=strategy)
    used = c.metadata["strategy_used"]
    assert type(used) is str and used == "fixed"
    assert used is not strategy


def test_sentence_strategy_is_recorded_in_every_chunk():
    chunks = chunk("One. Two three. Four five six.", 3, strategy="sentence")
    assert [c.text for c in chunks] == ["One. Two three. ", "Four five six."]
    assert {c.metadata["strategy_used"] for c in chunks} == {"sentence"}


def test_overlap_reaches_back_into_the_previous_chunk():
    chunks = chunk("a b c d e", 3, 1)
    assert [(c.text, c.start, c.end) for c in chunks] == [("a b", 0, 3), ("b c d", 2, 7), ("d e", 6, 9)]


# --- the interpreter lock (the counter fixture is in conftest.py) ----------------------------

LONG_TEXT = "Lorem ipsum dolor sit amet. " * 300_000  # 8.4 MB


def test_other_threads_run_while_chunk_works(counter):
    assert counter.advances_during(lambda: chunk(LONG_TEXT, 256))


def test_sentence_boundaries_keeps_the_lock(counter):
    # The same measurement, for the function that must not let other threads run.
    for _ in range(3):
        assert counter.advance_during(lambda: _pellomantix.sentence_boundaries(LONG_TEXT)) == 0
