"""Chunk-boundary correctness: do chunkers cut in the right places?

For a corpus and a budget, for every chunker under test it reports
  (a) offsets: the share of chunks with text == source[start:end] (chunkers that report offsets),
  (b) sentence ends: the share of chunk ends that fall on a sentence end as
      `_pellomantix.sentence_boundaries` gives it (trailing whitespace ignored), and the share
      of chunks that cut a sentence that would have fit the budget,
  (c) budget: the share of chunks within the budget, in whitespace tokens.
For pellomantix it also checks the invariants of its strategies and exits non-zero on any
violation. The peers of peers.py (the "bench" extra) are scored the same way, except with
--small. A chunk's end is where its text, found in the source after the previous chunk, ends,
so (b) is measured even where a peer's reported offsets are wrong.

    python benchmarks/correctness.py --small          # pellomantix alone, small built-in corpus (CI)
    python benchmarks/correctness.py                  # python3-doc corpus, with the peers
"""

from __future__ import annotations

import argparse
import bisect
import functools
import random
import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

import pellomantix
from pellomantix import _pellomantix

sys.path.insert(0, str(Path(__file__).parent))
from whitespace import WHITESPACE, count_tokens, token_list, token_spans  # noqa: E402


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
    """`limit` documents spread over the whole corpus, the non-ASCII ones among them."""
    import corpus

    docs = corpus.documents()
    step = max(1, len(docs) // limit)
    return docs[::step][:limit]


@dataclass
class Tally:
    chunks: int = 0
    offsets_ok: int = 0
    located: int = 0
    ends_on_sentence: int = 0
    cut_fitting_sentence: int = 0
    within_budget: int = 0
    failures: list[str] = field(default_factory=list)

    def row(self, name: str) -> str:
        def pct(k: int, of: int) -> str:
            return f"{100 * k / of:.1f} %" if of else "n/a"
        ends = pct(self.ends_on_sentence, self.located)
        cuts = pct(self.cut_fitting_sentence, self.located)
        return (f"| {name} | {self.chunks} | {pct(self.offsets_ok, self.chunks)} | {ends} "
                f"| {cuts} | {pct(self.within_budget, self.chunks)} |")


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


def locate(text: str, chunk: tuple[str, int, int], cursor: int) -> tuple[int, int] | None:
    """Where the chunk's text lies in the source, at or after `cursor`: its reported offsets
    where they are right, else the first match of its text, of its text without surrounding
    whitespace, or of its tokens with any whitespace between them."""
    chunk_text, start, end = chunk
    if start is not None and start >= cursor and text[start:end] == chunk_text:
        return start, end
    for needle in (chunk_text, chunk_text.strip(WHITESPACE)):
        if needle and (i := text.find(needle, cursor)) >= 0:
            return i, i + len(needle)
    words = token_list(chunk_text)
    if not words:
        return None
    separator = f"[{re.escape(WHITESPACE)}]+"
    match = re.compile(separator.join(map(re.escape, words))).search(text, cursor)
    return match.span() if match else None


def score(text: str, chunks: list[tuple[str, int, int]], budget: int, sentences: Sentences,
          tally: Tally) -> None:
    cursor = 0
    for chunk in chunks:
        chunk_text, start, end = chunk
        tally.chunks += 1
        tally.offsets_ok += text[start:end] == chunk_text
        tally.within_budget += count_tokens(chunk_text) <= budget
        where = locate(text, chunk, cursor)
        if where is None:
            continue
        tally.located += 1
        start, end = where
        cursor = end
        end = start + len(text[start:end].rstrip(WHITESPACE))
        tally.ends_on_sentence += end in sentences.ends
        s, e = sentences.containing(max(start, end - 1))
        tally.cut_fitting_sentence += (s < end < e and text[end:e].strip(WHITESPACE) != ""
                                       and count_tokens(text[s:e]) <= budget)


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
    token_starts = [s for s, _ in token_spans(text)]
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


def score_peers(text: str, budget: int, sentences: Sentences, runners: dict,
                tallies: dict[str, Tally]) -> None:
    for name, make in runners.items():
        tally = tallies.setdefault(name, Tally())
        try:
            chunks = make(budget)(text)
        except Exception as error:  # a peer's failure on one document is a result, not a stop
            tally.failures.append(f"{type(error).__name__}: {error}"[:200])
            continue
        score(text, chunks, budget, sentences, tally)


def peer_runners(skipped: dict[str, str]) -> dict:
    """name -> (budget -> chunker) for every peer chunker that can run here; the others go
    into `skipped` with the reason."""
    import peers

    runners = {}
    for peer in peers.CHUNKERS:
        try:
            peer.build(16)
        except peers.Skipped as reason:
            skipped[peer.name] = str(reason)
            continue
        runners[peer.name] = functools.lru_cache(maxsize=None)(peer.build)
    return runners


HEADER = ("| chunker | chunks | text == source[start:end] | ends on a sentence end "
          "| cuts a sentence that fits | within budget |\n|---|---|---|---|---|---|")


def run(small: bool, docs_limit: int = 60, max_tokens_list=(1, 3, 16, 64, 256),
        budgets=(16, 64, 256)) -> tuple[str, list[str]]:
    """The correctness table in Markdown, and the pellomantix invariant violations."""
    docs = small_corpus() if small else doc_corpus(docs_limit)
    violations: list[str] = []
    skipped: dict[str, str] = {}
    runners = {} if small else peer_runners(skipped)
    tallies: dict[str, Tally] = {"pellomantix fixed": Tally(), "pellomantix sentence": Tally()}
    for text in docs:
        sentences = Sentences(text)
        for max_tokens in sorted(set(max_tokens_list) | set(budgets)):
            for strategy in ("fixed", "sentence"):
                for overlap in sorted({0, max_tokens // 4, max_tokens - 1}):
                    chunks = check_pellomantix(text, max_tokens, overlap, strategy, sentences,
                                               violations)
                    if overlap == 0 and max_tokens in budgets:
                        score(text, [(c.text, c.start, c.end) for c in chunks], max_tokens,
                              sentences, tallies[f"pellomantix {strategy}"])
        for budget in budgets:
            score_peers(text, budget, sentences, runners, tallies)
    for strategy in ("fixed", "sentence"):
        tally = tallies[f"pellomantix {strategy}"]
        if tally.offsets_ok != tally.chunks or tally.within_budget != tally.chunks:
            violations.append(f"pellomantix {strategy}: offsets or budget not 100 %")

    kinds = "built-in small corpus" if small else "python3-doc pages and non-ASCII documents"
    lines = [f"{len(docs)} documents ({kinds}), budgets {list(budgets)} whitespace tokens, "
             "no overlap.", "", HEADER]
    lines += [tally.row(name) for name, tally in tallies.items()]
    notes = [f"- {name}: skipped: {reason}" for name, reason in skipped.items()]
    for name, tally in tallies.items():
        if tally.located < tally.chunks:
            notes.append(f"- {name}: {tally.chunks - tally.located} chunks not found in the "
                         "source, left out of the sentence columns")
        if tally.failures:
            notes.append(f"- {name}: failed on {len(tally.failures)} document runs, first: "
                         f"{tally.failures[0]}")
    if notes:
        lines += [""] + notes
    return "\n".join(lines), violations


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--small", action="store_true",
                        help="small built-in corpus, pellomantix alone (CI)")
    parser.add_argument("--docs", type=int, default=60, help="documents of the corpus to use")
    parser.add_argument("--max-tokens", type=int, nargs="+", default=[1, 3, 16, 64, 256],
                        help="budgets for the pellomantix invariant checks")
    parser.add_argument("--budgets", type=int, nargs="+", default=[16, 64, 256],
                        help="budgets for the comparison table")
    args = parser.parse_args()

    table, violations = run(args.small, args.docs, args.max_tokens, args.budgets)
    print(table)
    if violations:
        print(f"\n{len(violations)} invariant violations:", *violations[:30], sep="\n  ")
        return 1
    print("\nall pellomantix invariants hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
