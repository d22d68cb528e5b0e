"""Chunk-boundary correctness: do chunkers cut in the right places?

For a corpus and a budget, for every chunker under test it reports
  (a) offsets: the share of chunks with text == source[start:end] (chunkers that report offsets),
  (b) sentence ends: the share of chunk ends that fall on a sentence end as
      `_pellomantix.sentence_boundaries` gives it (trailing whitespace ignored), and the share
      of chunks that cut a sentence that would have fit the budget,
  (c) budget: the share of chunks within the budget, in whitespace tokens.
For pellomantix it also checks the invariants of its strategies and exits non-zero on any
violation.

    python benchmarks/correctness.py --small          # pellomantix alone, small built-in corpus (CI)
    python benchmarks/correctness.py                  # python3-doc corpus
"""

from __future__ import annotations

import argparse
import bisect
import random
import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

import pellomantix
from pellomantix import _pellomantix

sys.path.insert(0, str(Path(__file__).parent))

WHITESPACE = "\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000"
_TOKEN = re.compile(f"[^{re.escape(WHITESPACE)}]+")


def tokens(text: str) -> list[tuple[int, int]]:
    return [m.span() for m in _TOKEN.finditer(text)]


def count_tokens(text: str) -> int:
    return sum(1 for _ in _TOKEN.finditer(text))


def small_corpus() -> list[str]:
    """A few documents built deterministically: prose, abbreviations, long sentences,
    sentence marks inside tokens, and text in several scripts."""
    rng = random.Random(20261218)
    words = ["alpha", "beta", "Dr.", "e.g.", "résumé", "naïve", "中文", "日本語", "Ελληνικά",
             "русский", "עברית", "हिन्दी", "x?y", "wait!no", "U.S.A.", "ok", "\u00a0", "e\u0301"]
    marks = [". ", "? ", "! ", ".\n", "\n\n", "; ", ", ", " ", " ", " ", "。", "\u2029"]
    docs = [Path(__file__).resolve().parent.parent.joinpath("examples", "sample.txt")
            .read_text(encoding="utf-8")]
    for n in (50, 400, 3000):
        parts = []
        for _ in range(n):
            parts.append(rng.choice(words))
            parts.append(rng.choice(marks))
        docs.append("".join(parts))
    docs.append("word " * 700 + ". A short one. " + "long " * 300)
    return docs


def doc_corpus(limit: int) -> list[str]:
    import corpus

    return corpus.page_texts()[:limit]


@dataclass
class Tally:
    chunks: int = 0
    offsets_ok: int = 0
    ends_on_sentence: int = 0
    cut_fitting_sentence: int = 0
    within_budget: int = 0
    violations: list[str] = field(default_factory=list)

    def row(self, name: str) -> str:
        pct = (lambda k: f"{100 * k / self.chunks:6.1f} %") if self.chunks else (lambda k: "   n/a")
        return (f"| {name} | {self.chunks} | {pct(self.offsets_ok)} | {pct(self.ends_on_sentence)} "
                f"| {pct(self.cut_fitting_sentence)} | {pct(self.within_budget)} |")


class Sentences:
    """Sentence spans of one document, from the module's own segmentation."""

    def __init__(self, text: str):
        self.text = text
        self.spans = _pellomantix.sentence_boundaries(text)
        self.starts = [s for s, _ in self.spans]
        # A chunk end counts as a sentence end where the sentence's text ends, before its
        # trailing whitespace.
        self.ends = set()
        for s, e in self.spans:
            self.ends.add(e)
            self.ends.add(s + len(text[s:e].rstrip(WHITESPACE)))

    def containing(self, offset: int) -> tuple[int, int]:
        return self.spans[bisect.bisect_right(self.starts, offset) - 1]


def score(text: str, chunks: list[tuple[str, int, int]], budget: int, sentences: Sentences,
          tally: Tally) -> None:
    for chunk_text, start, end in chunks:
        tally.chunks += 1
        tally.offsets_ok += text[start:end] == chunk_text
        tally.ends_on_sentence += end in sentences.ends
        s, e = sentences.containing(max(start, end - 1))
        tally.cut_fitting_sentence += (s < end < e and text[end:e].strip(WHITESPACE) != ""
                                       and count_tokens(text[s:e]) <= budget)
        tally.within_budget += count_tokens(chunk_text) <= budget


def check_pellomantix(text: str, max_tokens: int, overlap: int, strategy: str,
                      sentences: Sentences, violations: list[str]) -> list:
    chunks = pellomantix.chunk(text, max_tokens, overlap, strategy)
    budget = max_tokens - overlap
    plain = pellomantix.chunk(text, budget, 0, strategy)
    where = f"{strategy} max_tokens={max_tokens} overlap={overlap}"

    def fail(message: str) -> None:
        violations.append(f"{where}: {message}")

    if [c.index for c in chunks] != list(range(len(chunks))):
        fail("index does not run 0..n-1")
    if len(chunks) != len(plain):
        fail("overlap changed the number of chunks")
        return chunks
    token_starts = [s for s, _ in tokens(text)]
    for i, (c, p) in enumerate(zip(chunks, plain)):
        if c.text != text[c.start:c.end]:
            fail(f"chunk {i}: text != source[start:end]")
        if c.metadata != {"source_file": None, "total_chunks": len(chunks),
                          "strategy_used": strategy}:
            fail(f"chunk {i}: metadata {c.metadata!r}")
        # With nothing to reach back over, a chunk may start at its first token
        # instead of the whitespace before it, never later.
        if c.end != p.end or (c.start > p.start and text[p.start:c.start].strip(WHITESPACE)):
            fail(f"chunk {i}: overlap moved the end, or the start past text")
        if i > 0:
            if c.start < plain[i - 1].start:
                fail(f"chunk {i}: reaches before the previous chunk's own start")
            reach = bisect.bisect_left(token_starts, p.start) - bisect.bisect_left(token_starts, c.start)
            if reach > overlap:
                fail(f"chunk {i}: reaches back {reach} tokens")
            if c.end <= chunks[i - 1].end or c.start < chunks[i - 1].start:
                fail(f"chunk {i}: not in text order")
        if strategy == "fixed":
            own = count_tokens(p.text)
        else:
            # Tokens count within each sentence.
            own = sum(count_tokens(text[max(s, p.start):min(e, p.end)])
                      for s, e in sentences.spans if s < p.end and e > p.start)
            s, e = sentences.containing(p.end - 1)
            long_sentence = count_tokens(text[s:e]) > budget
            if p.end not in sentences.ends and not long_sentence:
                fail(f"chunk {i}: ends inside a sentence that fits the budget")
        if own > budget:
            fail(f"chunk {i}: holds {own} tokens of its own, budget {budget}")
    return chunks


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--small", action="store_true", help="small built-in corpus")
    parser.add_argument("--docs", type=int, default=60, help="python3-doc pages to use")
    parser.add_argument("--max-tokens", type=int, nargs="+", default=[1, 3, 16, 64, 256])
    args = parser.parse_args()

    docs = small_corpus() if args.small else doc_corpus(args.docs)
    violations: list[str] = []
    tallies: dict[str, Tally] = {}
    for text in docs:
        sentences = Sentences(text)
        for max_tokens in args.max_tokens:
            for strategy in ("fixed", "sentence"):
                for overlap in sorted({0, max_tokens // 4, max_tokens - 1}):
                    chunks = check_pellomantix(text, max_tokens, overlap, strategy, sentences,
                                               violations)
                    if overlap == 0:
                        name = f"pellomantix {strategy}"
                        score(text, [(c.text, c.start, c.end) for c in chunks], max_tokens,
                              sentences, tallies.setdefault(name, Tally()))

    print(f"{len(docs)} documents, budgets {args.max_tokens}\n")
    print("| chunker | chunks | text == source[start:end] | ends on a sentence end "
          "| cuts a sentence that fits | within budget |")
    print("|---|---|---|---|---|---|")
    for name, tally in tallies.items():
        print(tally.row(name))
    for name, tally in tallies.items():
        if tally.offsets_ok != tally.chunks or tally.within_budget != tally.chunks:
            violations.append(f"{name}: offsets or budget not 100 %")
    if violations:
        print(f"\n{len(violations)} invariant violations:", *violations[:30], sep="\n  ")
        return 1
    print("\nall pellomantix invariants hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
