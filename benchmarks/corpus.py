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
