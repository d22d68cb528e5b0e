"""Benchmark corpora built from Debian's python3-doc, cached outside the repository.

Nothing is downloaded: the HTML pages of the Python documentation are the source of
English prose, HTML and Markdown-like text.
"""

from __future__ import annotations

import hashlib
import html.parser
import os
from pathlib import Path

DOC_ROOT = Path("/usr/share/doc/python3-doc/html")
CACHE = Path(os.environ.get("XDG_CACHE_HOME", Path.home() / ".cache")) / "pellomantix-bench"


def html_files() -> list[Path]:
    """The documentation's HTML pages in a stable order."""
    root = DOC_ROOT.resolve()
    files = sorted(root.rglob("*.html"))
    if not files:
        raise SystemExit(f"no HTML files under {DOC_ROOT}: apt-get install python3-doc")
    return files


class _TextOnly(html.parser.HTMLParser):
    """Drops tags, keeps the text of everything but script and style."""

    def __init__(self) -> None:
        super().__init__(convert_charrefs=True)
        self.parts: list[str] = []
        self._skip = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self._skip += 1

    def handle_endtag(self, tag):
        if tag in ("script", "style") and self._skip:
            self._skip -= 1

    def handle_data(self, data):
        if not self._skip:
            self.parts.append(data)


def html_to_text(markup: str) -> str:
    parser = _TextOnly()
    parser.feed(markup)
    parser.close()
    return "".join(parser.parts)


def page_texts() -> list[str]:
    return [html_to_text(p.read_text(encoding="utf-8", errors="replace")) for p in html_files()]


def english_text(min_bytes: int = 20_000_000) -> str:
    """At least `min_bytes` of English prose: the documentation's text, repeated as needed."""
    path = CACHE / f"english-{min_bytes}.txt"
    if path.exists():
        return path.read_text(encoding="utf-8")
    texts = page_texts()
    one_pass = "\n\n".join(texts)
    size = len(one_pass.encode("utf-8"))
    repeats = -(-min_bytes // size)
    text = "\n\n".join([one_pass] * repeats)
    CACHE.mkdir(parents=True, exist_ok=True)
    path.write_text(text, encoding="utf-8")
    return text


def digest(text: str) -> str:
    return hashlib.sha256(text.encode("utf-8")).hexdigest()[:12]


# --- many files: the documentation as .txt and .md files -------------------------------------


class _MarkdownText(_TextOnly):
    """The text with the Markdown that the Markdown reader strips: headings, strong and
    emphasised text as "**", links and images."""

    _EMPHASIS = ("em", "strong", "b", "i")

    def __init__(self) -> None:
        super().__init__()
        self._targets: list[str | None] = []

    def handle_starttag(self, tag, attrs):
        super().handle_starttag(tag, attrs)
        attributes = dict(attrs)
        if tag in ("h1", "h2", "h3", "h4", "h5", "h6"):
            self.handle_data("\n" + "#" * int(tag[1]) + " ")
        elif tag in self._EMPHASIS:
            self.handle_data("**")
        elif tag == "a":
            self._targets.append(attributes.get("href"))
            if attributes.get("href"):
                self.handle_data("[")
        elif tag == "img":
            self.handle_data(f"![{attributes.get('alt') or ''}]({attributes.get('src') or ''})")

    def handle_endtag(self, tag):
        super().handle_endtag(tag)
        if tag in self._EMPHASIS:
            self.handle_data("**")
        elif tag == "a" and self._targets:
            target = self._targets.pop()
            if target:
                self.handle_data(f"]({target})")


def _pieces(text: str, count: int) -> list[str]:
    """`text` cut at paragraph breaks into `count` parts of about equal size (fewer when
    it has fewer paragraphs)."""
    paragraphs = text.split("\n\n")
    size = -(-len(text) // count)
    parts, current = [], []
    for paragraph in paragraphs:
        current.append(paragraph)
        if sum(len(p) for p in current) >= size:
            parts.append("\n\n".join(current))
            current = []
    if current:
        parts.append("\n\n".join(current))
    return parts


def many_files(count: int = 2400) -> list[Path]:
    """At least `count` files made from the documentation's pages, cached: every other page
    as plain text (.txt), the rest as Markdown (.md), each cut into pieces at paragraph
    breaks. Paths in a stable order (by page, .txt and .md interleaved)."""
    directory = CACHE / f"many-files-{count}"
    manifest = directory / "manifest.txt"
    if manifest.exists():
        return [directory / name for name in manifest.read_text(encoding="utf-8").split("\n")]
    pages = html_files()
    per_page = -(-count // len(pages))
    directory.mkdir(parents=True, exist_ok=True)
    names = []
    for number, page in enumerate(pages):
        markup = page.read_text(encoding="utf-8", errors="replace")
        parser, extension = (_TextOnly(), "txt") if number % 2 else (_MarkdownText(), "md")
        parser.feed(markup)
        parser.close()
        for part, text in enumerate(_pieces("".join(parser.parts), per_page)):
            name = f"{number:04d}-{part}.{extension}"
            (directory / name).write_text(text, encoding="utf-8")
            names.append(name)
    if len(names) < count:
        raise SystemExit(f"only {len(names)} files from {DOC_ROOT}; asked for {count}")
    manifest.write_text("\n".join(names), encoding="utf-8")
    return [directory / name for name in names]
