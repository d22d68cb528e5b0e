"""Benchmark corpora built from Debian's python3-doc, cached outside the repository.

Nothing is downloaded: the HTML pages of the Python documentation are the source of
English prose, HTML and Markdown; a generator adds text in several other scripts, the same
on every machine (a fixed seed, no locale or time involved).

- `html_files()`: the documentation's HTML pages.
- `page_texts()`: the text of each page (script and style dropped), cached as .txt files.
- `non_ascii_documents()`: generated documents in Greek, Cyrillic, Arabic, Hebrew,
  Devanagari, Chinese, Japanese, Korean, Thai and accented Latin, with emoji.
- `documents()`: the throughput corpus: the pages with the non-ASCII documents among them.
- `many_files()`: the chunk_files corpus: each page as .txt and as .md, and each non-ASCII
  document as .txt, written under the cache directory.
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


def _markdown(text: str) -> str:
    """The page's text as Markdown: headings, emphasis and links at fixed intervals."""
    paragraphs = [p.strip() for p in text.split("\n\n") if p.strip()]
    out = []
    for i, paragraph in enumerate(paragraphs):
        if (i == 0 or i % 5 == 0) and len(paragraph) < 80 and "\n" not in paragraph:
            out.append(("# " if i == 0 else "## ") + paragraph)
            continue
        words = paragraph.split(" ")
        for j in range(len(words)):
            if j % 11 == 5 and words[j].isalpha():
                words[j] = f"*{words[j]}*"
            elif j % 29 == 13 and words[j].isalpha():
                words[j] = f"[{words[j]}](https://docs.python.org/3/)"
        out.append(" ".join(words))
    return "\n\n".join(out) + "\n"


def many_files() -> list[Path]:
    """The chunk_files corpus: every page as .txt and .md, every non-ASCII document as .txt."""
    def contents():
        for i, text in enumerate(page_texts()):
            yield f"page-{i:04d}.txt", text
            yield f"page-{i:04d}.md", _markdown(text)
        for i, text in enumerate(non_ascii_documents()):
            yield f"script-{i:04d}.txt", text

    return _write_once(CACHE / "files", contents())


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
