"""The Chunk class: frozen, not constructible, not subclassable, and its repr."""

import gc
import sys
import weakref

import pytest

from pellomantix import _pellomantix

Chunk = _pellomantix.Chunk


def one_chunk(text):
    (c,) = _pellomantix.chunk(text, 1000)
    return c


@pytest.fixture
def c():
    return one_chunk("Hello world")


def test_class_identity():
    assert Chunk.__module__ == "builtins"
    assert Chunk.__name__ == Chunk.__qualname__ == "Chunk"
    assert Chunk.__bases__ == (object,)


def test_class_doc():
    doc = Chunk.__doc__
    assert len(doc) == 715
    lines = doc.split("\n")
    assert len(lines) == 14
    assert [i + 1 for i, line in enumerate(lines) if not line] == [3, 6, 13]
    assert lines[0] == "A single chunk of a document. Produced only by `chunk()` and"
    assert lines[-1] == "`frozen`: chunks are immutable outputs, so this is read-only from Python."


@pytest.mark.parametrize(
    "make",
    [lambda: Chunk(), lambda: Chunk("a", 0, 1, 0, {}), lambda: Chunk(text="a"),
     lambda: Chunk.__new__(Chunk)],
    ids=["no arguments", "positional", "keyword", "__new__"],
)
def test_not_constructible(make):
    with pytest.raises(TypeError) as raised:
        make()
    assert str(raised.value) == "cannot create 'builtins.Chunk' instances"


def test_not_subclassable():
    with pytest.raises(TypeError, match="not an acceptable base type"):
        type("Sub", (Chunk,), {})


def test_attributes(c):
    assert (c.text, c.start, c.end, c.index) == ("Hello world", 0, 11, 0)
    assert [name for name in ("text", "start", "end", "index", "metadata")
            if name in vars(Chunk)] == ["text", "start", "end", "index", "metadata"]
    assert type(c.metadata) is dict
    assert list(c.metadata) == ["source_file", "total_chunks", "strategy_used"]


@pytest.mark.parametrize("name", ["text", "start", "end", "index", "metadata", "new_attribute"])
def test_frozen(c, name):
    with pytest.raises(AttributeError):
        setattr(c, name, 1)
    with pytest.raises(AttributeError):
        delattr(c, name)


def test_no_instance_dict_and_no_weak_references(c):
    with pytest.raises(TypeError):
        vars(c)
    with pytest.raises(TypeError):
        weakref.ref(c)
    assert not gc.is_tracked(c)


def test_metadata_is_the_same_mutable_dict_on_every_read(c):
    assert c.metadata is c.metadata
    c.metadata["seen"] = True
    assert c.metadata["seen"] is True


def test_text_is_made_anew_on_every_read(c):
    assert c.text == c.text
    assert c.text is not c.text


def test_equality_is_identity():
    a, b = (one_chunk("same text") for _ in range(2))
    assert (a.text, a.start, a.end, a.index, a.metadata) == (b.text, b.start, b.end, b.index, b.metadata)
    assert a == a and a != b
    assert {a: 1, b: 2}[a] == 1


def test_metadata_outlives_its_chunk():
    c = one_chunk("x")
    metadata = c.metadata
    del c
    assert metadata == {"source_file": None, "total_chunks": 1, "strategy_used": "fixed"}


def test_chunks_release_their_reference_to_the_type():
    before = sys.getrefcount(Chunk)
    chunks = _pellomantix.chunk("a " * 1000, 1)
    assert sys.getrefcount(Chunk) > before
    del chunks
    assert sys.getrefcount(Chunk) == before


REPRS = {
    "plain": ("Hello world", '"Hello world"'),
    "line feed, tab, carriage return": ("a\nb\tc\rd", r'"a\nb\tc\rd"'),
    "quotes and backslash": ("say \"it's\" a\\b", r'"say \"it' + "'" + r's\" a\\b"'),
    "NUL": ("a\x00b", r'"a\0b"'),
    "other controls": ("a\x1bb\x7fc\x85d", r'"a\u{1b}b\u{7f}c\u{85}d"'),
    "no-break space and line separator": ("a\u00a0b\u2028c", r'"a\u{a0}b\u{2028}c"'),
    "format characters": ("a\u00adb\u200bc\u200dd\ufeffe", r'"a\u{ad}b\u{200b}c\u{200d}d\u{feff}e"'),
    "combining mark": ("e\u0301", r'"e\u{301}"'),
    "variation selector after emoji": ("\u2764\ufe0f", r'"' + "\u2764" + r'\u{fe0f}"'),
    "letters and symbols of any script": ("é中😀Ωж", '"é中😀Ωж"'),
    "unassigned and private use": ("\u0378\ue000\U0010fffd", r'"\u{378}\u{e000}\u{10fffd}"'),
    # Sidetic (new in Unicode 17.0) and a Legacy Computing Supplement symbol (16.0)
    "recently assigned letters": ("\U00010940\U0001cc00", '"\U00010940\U0001cc00"'),
}


@pytest.mark.parametrize("text, escaped", REPRS.values(), ids=REPRS.keys())
def test_repr_escapes(text, escaped):
    c = one_chunk(text)
    assert c.text == text
    expected = f"Chunk(index=0, start=0, end={len(text)}, text={escaped})"
    assert repr(c) == expected
    assert str(c) == expected


def test_repr_numbers_are_character_offsets():
    chunks = _pellomantix.chunk("Größe ist relativ. Ja.", 2)
    assert [repr(c) for c in chunks] == [
        'Chunk(index=0, start=0, end=9, text="Größe ist")',
        'Chunk(index=1, start=10, end=22, text="relativ. Ja.")',
    ]
