"""Benchmark corpora built from Debian's python3-doc, cached outside the repository.

Nothing is downloaded: the HTML pages of the Python documentation are the source of
English prose, HTML and Markdown; a generator adds text in several other scripts, the same
on every machine (a fixed seed, no locale or time involved).

- `html_files()`: the documentation's HTML pages.
- `page_texts()`: the text of each page (script and style dropped), cached as .txt files.
- `non_ascii_documents()`: generated documents in Greek, Cyrillic, Arabic, Hebrew,
  Devanagari, Chinese, Japanese, Korean, Thai and accented Latin, with emoji.
- `documents()`: the throughput corpus: the pages with the non-ASCII documents among them.
- `many_files()`: the documentation as thousands of .txt and .md files,
  `small_files()`: two thousand files of about 4 KB, half .txt and half .md, and
  `non_ascii_files()`: each non-ASCII document as a .txt file, written under the cache
  directory; together (`text_files()`) the chunk_files corpus of the benchmark suite.
- `english_text()`, `non_ascii_text()`: one long text of at least a given size (the
  `*_path()` functions give its cached file; `ascii_text_path()` an all-ASCII copy).
"""

from __future__ import annotations

import hashlib
import html.parser
import os
import random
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


def _write_once(directory: Path, contents) -> list[Path]:
    """Writes the (name, text) pairs of `contents` into `directory` unless a complete earlier
    run did; gives the paths in order. The stamp file marks a complete run."""
    stamp = directory / ".complete"
    if stamp.exists():
        return [directory / name for name in stamp.read_text(encoding="utf-8").split("\n")]
    directory.mkdir(parents=True, exist_ok=True)
    names = []
    for name, text in contents:
        (directory / name).write_text(text, encoding="utf-8")
        names.append(name)
    stamp.write_text("\n".join(names), encoding="utf-8")
    return [directory / name for name in names]


def _page_files() -> list[Path]:
    pages = html_files()
    return _write_once(CACHE / "pages", (
        (f"{i:04d}.txt", html_to_text(p.read_text(encoding="utf-8", errors="replace")))
        for i, p in enumerate(pages)))


def page_texts() -> list[str]:
    return [p.read_text(encoding="utf-8") for p in _page_files()]


# Per script: letters (or syllables) to draw words from, word lengths, whether words are
# separated by spaces, sentence ends, and an in-sentence mark.
_SCRIPTS = {
    "greek": ("αβγδεζηθικλμνξοπρστυφχψωάέήίόύώ", (2, 9), True, [". ", "; ", "! "], ", "),
    "cyrillic": ("абвгдеёжзийклмнопрстуфхцчшщъыьэюя", (2, 10), True, [". ", "? ", "! "], ", "),
    "arabic": ("ابتثجحخدذرزسشصضطظعغفقكلمنهوي", (2, 8), True, [". ", "؟ "], "، "),
    "hebrew": ("אבגדהוזחטיכלמנסעפצקרשת", (2, 7), True, [". ", "? "], ", "),
    "devanagari": ("कखगघचछजझटठडढणतथदधनपफबभमयरलवशषसह", (2, 6), True, ["। ", "? "], ", "),
    "chinese": ("".join(map(chr, range(0x4E00, 0x4E00 + 2000))), (1, 3), False, ["。", "？", "！"],
                "，"),
    "japanese": ("".join(map(chr, range(0x3041, 0x3094))) + "".join(map(chr, range(0x30A1, 0x30F7)))
                 + "日本語学校時間話", (1, 4), False, ["。", "？"], "、"),
    "korean": ("".join(map(chr, range(0xAC00, 0xAC00 + 1500, 3))), (1, 4), True, [". ", "? "],
               ", "),
    "thai": ("กขคงจฉชซญดตถทธนบปผพฟภมยรลวศสหอฮะาิีึืุูเแโ", (2, 7), False, [" "], ""),
    "latin": ("aàâäbcçdeéèêëfghiîïjklmnoôöpqrstuùûüvwxyÿzñßøå", (1, 11), True, [". ", "? ", "! "],
              "; "),
}
_EMOJI = ["😀", "🎉", "🚀", "👍🏽", "🇩🇪", "e\u0301", "\u00a0", "2026", "x²"]


def _generated_document(rng: random.Random, script: str, size: int) -> str:
    letters, (shortest, longest), spaced, ends, mark = _SCRIPTS[script]
    joiner = " " if spaced else ""
    paragraphs, total = [], 0
    while total < size:
        sentences = []
        for _ in range(rng.randint(2, 8)):
            words = ["".join(rng.choice(letters) for _ in range(rng.randint(shortest, longest)))
                     for _ in range(rng.randint(3, 30))]
            if rng.random() < 0.3:
                words.insert(rng.randrange(len(words)), rng.choice(_EMOJI))
            if mark and len(words) > 6:
                words[len(words) // 2] += mark.rstrip()
            sentences.append(joiner.join(words) + rng.choice(ends))
        paragraph = "".join(sentences).rstrip()
        paragraphs.append(paragraph)
        total += len(paragraph.encode("utf-8")) + 2
    return "\n\n".join(paragraphs) + "\n"


def non_ascii_documents(count: int = 96, size: int = 40_000) -> list[str]:
    """`count` documents of about `size` bytes each, the scripts taken in turn."""
    rng = random.Random(20261218)
    scripts = list(_SCRIPTS)
    return [_generated_document(rng, scripts[i % len(scripts)], size) for i in range(count)]


def documents() -> list[str]:
    """The pages' texts with a non-ASCII document after every few pages."""
    pages, others = page_texts(), non_ascii_documents()
    step = max(1, len(pages) // len(others))
    out = []
    for i, page in enumerate(pages):
        out.append(page)
        if i % step == step - 1 and i // step < len(others):
            out.append(others[i // step])
    return out


def non_ascii_files() -> list[Path]:
    """Every non-ASCII document as a .txt file, cached."""
    return _write_once(CACHE / "non-ascii-files", (
        (f"script-{i:04d}.txt", text) for i, text in enumerate(non_ascii_documents())))


def text_files() -> list[Path]:
    """The chunk_files corpus of the benchmark suite: `many_files()`, then `non_ascii_files()`."""
    return many_files() + non_ascii_files()


def _long_text(name: str, texts: list[str], min_bytes: int) -> Path:
    path = CACHE / f"{name}-{min_bytes}.txt"
    if not path.exists():
        one_pass = "\n\n".join(texts)
        repeats = -(-min_bytes // len(one_pass.encode("utf-8")))
        CACHE.mkdir(parents=True, exist_ok=True)
        path.write_text("\n\n".join([one_pass] * repeats), encoding="utf-8")
    return path


def english_text_path(min_bytes: int = 20_000_000) -> Path:
    """A file of at least `min_bytes` of English prose: the pages' text, repeated as needed."""
    return _long_text("english", page_texts(), min_bytes)


def ascii_text_path(min_bytes: int = 20_000_000) -> Path:
    """The English text file with its few non-ASCII characters (dashes, quotes, "»") left
    out: an all-ASCII text of about the same size."""
    path = CACHE / f"ascii-{min_bytes}.txt"
    if not path.exists():
        data = english_text_path(min_bytes).read_bytes()
        path.write_bytes(data.decode("utf-8").encode("ascii", "ignore"))
    return path


def non_ascii_text_path(min_bytes: int = 20_000_000) -> Path:
    """A file of at least `min_bytes` of the non-ASCII documents, repeated as needed."""
    return _long_text("non-ascii", non_ascii_documents(), min_bytes)


def english_text(min_bytes: int = 20_000_000) -> str:
    return english_text_path(min_bytes).read_text(encoding="utf-8")


def non_ascii_text(min_bytes: int = 20_000_000) -> str:
    return non_ascii_text_path(min_bytes).read_text(encoding="utf-8")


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


def small_files(count: int = 2000, size: int = 4096) -> list[Path]:
    """`count` files of about `size` bytes each, cached, where a file's own cost counts
    more than its bytes: every other page as plain text (.txt), the rest as Markdown (.md),
    each cut at paragraph breaks into pieces of `size` bytes or a little more; the first
    `count` // 2 pieces of each kind, interleaved (.txt first)."""
    directory = CACHE / f"small-files-{count}-{size}"
    manifest = directory / "manifest.txt"
    if manifest.exists():
        return [directory / name for name in manifest.read_text(encoding="utf-8").split("\n")]
    kinds: dict[str, list[str]] = {"txt": [], "md": []}
    for number, page in enumerate(html_files()):
        parser, extension = (_TextOnly(), "txt") if number % 2 else (_MarkdownText(), "md")
        parser.feed(page.read_text(encoding="utf-8", errors="replace"))
        parser.close()
        text = "".join(parser.parts)
        kinds[extension] += _pieces(text, max(1, len(text.encode("utf-8")) // size))
    half = count // 2
    if min(len(kinds["txt"]), len(kinds["md"])) < count - half:
        raise SystemExit(f"too few {size}-byte pieces in {DOC_ROOT} for {count} files")
    directory.mkdir(parents=True, exist_ok=True)
    names = []
    for i in range(count):
        extension = "txt" if i % 2 == 0 else "md"
        name = f"{i:04d}.{extension}"
        (directory / name).write_text(kinds[extension][i // 2], encoding="utf-8")
        names.append(name)
    manifest.write_text("\n".join(names), encoding="utf-8")
    return [directory / name for name in names]
