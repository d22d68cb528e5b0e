"""Properties of chunk, sentence_boundaries and chunk_files over arbitrary Unicode
text: every White_Space code point, U+200B, combining marks, sentence punctuation
and abbreviations among arbitrary characters (lone surrogates excluded, as they
cannot be encoded)."""

import bisect
import re

from hypothesis import given, strategies as st

from pellomantix import _pellomantix

chunk = _pellomantix.chunk
chunk_files = _pellomantix.chunk_files
sentence_boundaries = _pellomantix.sentence_boundaries

WHITESPACE = (
    "\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008"
    "\u2009\u200a\u2028\u2029\u202f\u205f\u3000"
)
TOKEN = re.compile(f"[^{re.escape(WHITESPACE)}]+")

# Characters that are not whitespace although they look or act like it, and
# combining marks that attach to what stands before them.
NEAR_WHITESPACE = "\u200b\u200c\u200d\u2060\ufeff\u180e\x1c\x1d\x1e\x1f\x00"
COMBINING = "\u0301\u0308\u0327\u20dd\u302a\ufe0f"
PUNCTUATION = ".!?;,:…。！？؟।\u2026\"')]"
FRAGMENTS = ["Dr.", "e.g.", "U.S.A.", "Prof.", "etc.", "No.", "dr.", "x?y", "a.b", "\r\n",
             "...", "?!", " (Dr. ", "Mr.\n", "\u2029\u2029"]

characters = st.one_of(
    st.sampled_from(NEAR_WHITESPACE + COMBINING + PUNCTUATION),
    st.characters(blacklist_categories=("Cs",)),
    st.sampled_from("abcxyz"),
)
words = st.one_of(st.text(characters, min_size=1, max_size=6), st.sampled_from(FRAGMENTS))
separators = st.one_of(st.just(" "), st.just(""), st.text(st.sampled_from(WHITESPACE), min_size=1, max_size=3))
texts = st.lists(st.tuples(words, separators).map("".join), max_size=40).map("".join)
strategies_ = st.sampled_from(["fixed", "sentence"])


@st.composite
def budgets(draw):
    """A valid (max_tokens, overlap): overlap below max_tokens, mostly small numbers
    and sometimes the extremes."""
    max_tokens = draw(st.one_of(st.integers(1, 4), st.integers(1, 12), st.just(2**64 - 1)))
    overlap = draw(st.one_of(st.integers(0, min(max_tokens - 1, 11)), st.just(max_tokens - 1)))
    return max_tokens, overlap


def token_spans(text):
    return [m.span() for m in TOKEN.finditer(text)]


def count_tokens(text):
    return sum(1 for _ in TOKEN.finditer(text))


def check_records(source, chunks, strategy, source_file=None):
    """What every caller may rely on, whatever the budget."""
    for position, c in enumerate(chunks):
        assert c.index == position
        assert 0 <= c.start < c.end <= len(source)
        assert c.text == source[c.start : c.end]
        assert count_tokens(c.text) > 0
        assert c.metadata == {
            "source_file": source_file,
            "total_chunks": len(chunks),
            "strategy_used": strategy,
        }
    for before, after in zip(chunks, chunks[1:]):
        assert after.end > before.end
        assert after.start >= before.start


def tokens_within_sentences(text, start, end, sentences):
    """Tokens of text[start:end] counted within each sentence's own text."""
    return sum(count_tokens(text[max(s, start) : min(e, end)])
               for s, e in sentences if s < end and e > start)


def check_own_spans(text, own, budget, strategy):
    """Chunks as the strategy made them (overlap 0) hold every token character
    exactly once and at most `budget` tokens each."""
    covered = [0] * len(text)
    for c in own:
        for i in range(c.start, c.end):
            covered[i] += 1
    for start, end in token_spans(text):
        assert all(covered[i] == 1 for i in range(start, end))
    if strategy == "fixed":
        # Consecutive groups of `budget` tokens, each from its first token's start
        # to its last token's end.
        spans = token_spans(text)
        groups = [spans[i : i + budget] for i in range(0, len(spans), budget)]
        assert [(c.start, c.end) for c in own] == [(g[0][0], g[-1][1]) for g in groups]
    else:
        sentences = sentence_boundaries(text)
        for c in own:
            assert 1 <= tokens_within_sentences(text, c.start, c.end, sentences) <= budget


def check_overlap(text, extended, own, overlap):
    """Each chunk but the first reaches back over at most `overlap` tokens, never
    before the start of the previous chunk as the strategy made it."""
    assert [c.end for c in extended] == [c.end for c in own]
    if own:
        assert extended[0].start == own[0].start
    starts = [s for s, _ in token_spans(text)]
    for i in range(1, len(own)):
        start, own_start, previous = extended[i].start, own[i].start, own[i - 1].start
        assert previous <= start
        h = bisect.bisect_left(starts, own_start)
        back = min(max(h - bisect.bisect_left(starts, previous), 0), overlap)
        assert bisect.bisect_left(starts, own_start) - bisect.bisect_left(starts, start) <= overlap
        if back > 0:
            assert start == starts[h - back]


@given(text=texts, budget=budgets(), strategy=strategies_)
def test_chunk_invariants(text, budget, strategy):
    max_tokens, overlap = budget
    chunks = chunk(text, max_tokens, overlap, strategy)
    check_records(text, chunks, strategy)
    own = chunk(text, max_tokens - overlap, 0, strategy)
    check_own_spans(text, own, max_tokens - overlap, strategy)
    if overlap:
        check_overlap(text, chunks, own, overlap)
    else:
        assert [(c.start, c.end) for c in chunks] == [(c.start, c.end) for c in own]


@given(text=texts)
def test_sentence_boundaries_tile_the_text(text):
    spans = sentence_boundaries(text)
    if not text:
        assert spans == []
        return
    assert spans[0][0] == 0 and spans[-1][1] == len(text)
    assert all(start < end for start, end in spans)
    assert all(a[1] == b[0] for a, b in zip(spans, spans[1:]))
    assert all(type(s) is tuple and len(s) == 2 for s in spans)


@given(text=texts, budget=budgets(), strategy=strategies_)
def test_chunk_files_on_a_text_file_matches_chunk(tmp_path_factory, text, budget, strategy):
    max_tokens, overlap = budget
    path = tmp_path_factory.mktemp("text") / "document.txt"
    path.write_bytes(text.encode("utf-8"))
    # The reader drops one leading byte-order mark; offsets count the rest.
    source = text[1:] if text.startswith("\ufeff") else text
    chunks = chunk_files([path], max_tokens, overlap, strategy)
    check_records(source, chunks, strategy, source_file=str(path))
    assert [(c.text, c.start, c.end, c.index) for c in chunks] == [
        (c.text, c.start, c.end, c.index) for c in chunk(source, max_tokens, overlap, strategy)
    ]
