"""The libraries pellomantix is compared with, each behind one small adapter.

Every chunker adapter takes a budget in whitespace tokens and gives a function from a text to
its chunks as (text, start, end) tuples, start and end being the offsets the library reports.
Each library counts whitespace tokens through its own hook (a length function, a token
counter, a tokenizer callable) or, where it has no hook, its built-in word tokenizer, so all
budgets mean the same. Sentence splitters give a function from a text to its sentences, HTML
converters one from markup to text. A library that is missing or cannot run here raises
`Skipped` with the reason; nothing stands in for it.

The peers are the optional extra "bench" of the package: pip install ".[bench]".
"""

from __future__ import annotations

import contextlib
import io
import re
from dataclasses import dataclass
from importlib import metadata
from typing import Callable

from engine import python_chunks
from whitespace import count_tokens, token_list

Chunks = list[tuple[str, int, int]]


class Skipped(Exception):
    """The peer cannot run here; the message says why."""


@dataclass(frozen=True)
class Peer:
    name: str
    package: str  # the distribution whose version the results name; "" for our own code
    kind: str  # "fixed" or "sentence" (chunkers), "splitter", "html"
    make: Callable  # budget -> (text -> Chunks) for chunkers; () -> (str -> result) otherwise

    def version(self) -> str:
        if not self.package:
            return ""
        try:
            return metadata.version(self.package)
        except metadata.PackageNotFoundError:
            return ""

    def build(self, *args):
        try:
            return self.make(*args)
        except ImportError as error:
            raise Skipped(f"{self.package} is not installed ({error.name}): "
                          "pip install '.[bench]'") from error


def _pure_python(budget: int):
    return lambda text: python_chunks(text, budget)


def _langchain(budget: int):
    from langchain_text_splitters import RecursiveCharacterTextSplitter

    splitter = RecursiveCharacterTextSplitter(chunk_size=budget, chunk_overlap=0,
                                              length_function=count_tokens, add_start_index=True)

    def run(text: str) -> Chunks:
        return [(d.page_content, d.metadata["start_index"],
                 d.metadata["start_index"] + len(d.page_content))
                for d in splitter.create_documents([text])]
    return run


def _chonkie_token(budget: int):
    import chonkie

    # TokenChunker must encode and decode, which a counting callback cannot; its built-in
    # "word" tokenizer splits at single spaces, so runs of spaces count as extra tokens.
    return _chonkie_run(chonkie.TokenChunker(tokenizer="word", chunk_size=budget,
                                             chunk_overlap=0))


def _chonkie_sentence(budget: int):
    import chonkie

    return _chonkie_run(chonkie.SentenceChunker(tokenizer=count_tokens, chunk_size=budget,
                                                chunk_overlap=0))


def _chonkie_run(chunker):
    def run(text: str) -> Chunks:
        return [(c.text, c.start_index, c.end_index) for c in chunker.chunk(text)]
    return run


def _semchunk(budget: int):
    import semchunk

    # It memoizes token counts per counter function, across chunkers: a new function object
    # keeps one chunker's counts from serving the next.
    chunker = semchunk.chunkerify(lambda piece: count_tokens(piece), budget)

    def run(text: str) -> Chunks:
        texts, offsets = chunker(text, offsets=True)
        return [(t, s, e) for t, (s, e) in zip(texts, offsets)]
    return run


def _semantic_text_splitter(budget: int):
    from semantic_text_splitter import TextSplitter

    splitter = TextSplitter.from_callback(count_tokens, budget)

    def run(text: str) -> Chunks:
        return [(t, s, s + len(t)) for s, t in splitter.chunk_indices(text)]
    return run


def _llama_index(budget: int):
    from llama_index.core import Document
    from llama_index.core.node_parser import SentenceSplitter

    # It prints a warning about metadata size for small budgets; there is no metadata here.
    with contextlib.redirect_stdout(io.StringIO()):
        splitter = SentenceSplitter(chunk_size=budget, chunk_overlap=0, tokenizer=token_list,
                                    include_metadata=False)

    def run(text: str) -> Chunks:
        with contextlib.redirect_stdout(io.StringIO()):
            nodes = splitter.get_nodes_from_documents([Document(text=text)])
        return [(n.text, n.start_char_idx, n.end_char_idx) for n in nodes]
    return run


def _pysbd():
    import pysbd

    segmenter = pysbd.Segmenter(language="en", clean=False)
    return segmenter.segment


def _blingfire():
    import blingfire

    return blingfire.text_to_sentences


_SCRIPT_STYLE = ("script", "style")


def _html5lib():
    import html5lib

    def run(markup: str) -> str:
        root = html5lib.parse(markup, treebuilder="etree", namespaceHTMLElements=False)
        parts = []

        def walk(element):
            if element.tag in _SCRIPT_STYLE:
                return
            if element.text:
                parts.append(element.text)
            for child in element:
                walk(child)
                if child.tail:
                    parts.append(child.tail)
        walk(root)
        return "".join(parts)
    return run


def _selectolax():
    from selectolax.lexbor import LexborHTMLParser

    def run(markup: str) -> str:
        tree = LexborHTMLParser(markup)
        tree.strip_tags(list(_SCRIPT_STYLE))
        return tree.root.text() if tree.root is not None else ""
    return run


def _resiliparse():
    from resiliparse.extract.html2text import extract_plain_text

    # Its HTMLTree text accessors crash this build (2.1.0, segmentation fault); the
    # extraction function is the library's own HTML-to-text path and works.
    return lambda markup: extract_plain_text(markup, preserve_formatting=False)


CHUNKERS = [
    Peer("pure Python", "", "fixed", _pure_python),
    Peer("chonkie TokenChunker", "chonkie", "fixed", _chonkie_token),
    Peer("langchain RecursiveCharacterTextSplitter", "langchain-text-splitters", "sentence",
         _langchain),
    Peer("chonkie SentenceChunker", "chonkie", "sentence", _chonkie_sentence),
    Peer("semchunk", "semchunk", "sentence", _semchunk),
    Peer("semantic-text-splitter", "semantic-text-splitter", "sentence", _semantic_text_splitter),
    Peer("llama-index SentenceSplitter", "llama-index-core", "sentence", _llama_index),
]
SPLITTERS = [
    Peer("pysbd", "pysbd", "splitter", _pysbd),
    Peer("blingfire", "blingfire", "splitter", _blingfire),
]
HTML = [
    Peer("html5lib", "html5lib", "html", _html5lib),
    Peer("selectolax (lexbor)", "selectolax", "html", _selectolax),
    Peer("resiliparse", "resiliparse", "html", _resiliparse),
]


def slug(name: str) -> str:
    return re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-")
