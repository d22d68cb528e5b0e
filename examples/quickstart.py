"""Chunk a bundled sample text with both strategies and print the chunks."""

from pathlib import Path

import pellomantix

SAMPLE = Path(__file__).with_name("sample.txt")


def show(title, chunks, source):
    print(f"--- {title}: {len(chunks)} chunks")
    for c in chunks:
        assert c.text == source[c.start : c.end]
        print(f"[{c.index}] {c.start}..{c.end} {c.text!r}")
    print()


def main():
    text = SAMPLE.read_text(encoding="utf-8")
    show("fixed, 24 tokens", pellomantix.chunk(text, 24), text)
    show("sentence, 32 tokens", pellomantix.chunk(text, 32, strategy="sentence"), text)
    show("sentence, 32 tokens, overlap 6", pellomantix.chunk(text, 32, overlap=6, strategy="sentence"), text)
    print(repr(pellomantix.chunk(text, 8)[0]))


if __name__ == "__main__":
    main()
