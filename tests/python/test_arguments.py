"""Argument binding, conversion and the errors of the Python boundary."""

import pytest

from pellomantix import _pellomantix

from failures import check_failure

chunk = _pellomantix.chunk
sentence_boundaries = _pellomantix.sentence_boundaries


class Holder:
    class Inner:
        pass


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class IndexRaises:
    def __index__(self):
        raise LookupError("no index today")


# (call, exception type, exact message or None for the interpreter's own, noted parameter)
CASES = {
    # binding: too many positional arguments
    "chunk five positional": (
        lambda: chunk("a", 1, 0, "fixed", 5),
        TypeError, "chunk() takes from 2 to 4 positional arguments but 5 were given", None),
    "sentence_boundaries two positional": (
        lambda: sentence_boundaries("a", "b"),
        TypeError, "sentence_boundaries() takes 1 positional arguments but 2 were given", None),
    "too many positional before a bad keyword": (
        lambda: chunk("a", 1, 0, "fixed", 5, foo=1),
        TypeError, "chunk() takes from 2 to 4 positional arguments but 5 were given", None),
    # binding: missing arguments
    "chunk nothing": (
        lambda: chunk(),
        TypeError, "chunk() missing 2 required positional arguments: 'text' and 'max_tokens'",
        None),
    "chunk only overlap": (
        lambda: chunk(overlap=1),
        TypeError, "chunk() missing 2 required positional arguments: 'text' and 'max_tokens'",
        None),
    "chunk no max_tokens": (
        lambda: chunk("a"),
        TypeError, "chunk() missing 1 required positional argument: 'max_tokens'", None),
    "chunk no text": (
        lambda: chunk(max_tokens=1),
        TypeError, "chunk() missing 1 required positional argument: 'text'", None),
    "sentence_boundaries nothing": (
        lambda: sentence_boundaries(),
        TypeError, "sentence_boundaries() missing 1 required positional argument: 'text'", None),
    # binding: keywords, reported before missing arguments, in call order
    "unexpected keyword before missing": (
        lambda: chunk("a", foo=1),
        TypeError, "chunk() got an unexpected keyword argument 'foo'", None),
    "multiple values": (
        lambda: chunk("a", 1, text="b"),
        TypeError, "chunk() got multiple values for argument 'text'", None),
    "multiple values first": (
        lambda: chunk("a", 1, text="b", foo=1),
        TypeError, "chunk() got multiple values for argument 'text'", None),
    "unexpected keyword first": (
        lambda: chunk("a", 1, foo=1, text="b"),
        TypeError, "chunk() got an unexpected keyword argument 'foo'", None),
    "keyword differing in case": (
        lambda: sentence_boundaries(Text="a"),
        TypeError, "sentence_boundaries() got an unexpected keyword argument 'Text'", None),
    "keyword with a lone surrogate": (
        lambda: chunk("a", 1, **{"te\ud800xt": 1}),
        TypeError, "chunk() got an unexpected keyword argument 'te\ud800xt'", None),
    # conversion of text
    "bytes text": (
        lambda: chunk(b"a", -1),
        TypeError, "'bytes' object is not an instance of 'str'", "text"),
    "None text": (
        lambda: chunk(None, 3),
        TypeError, "'None' is not an instance of 'str'", "text"),
    "qualified type name": (
        lambda: chunk(Holder.Inner(), 3),
        TypeError, "'Holder.Inner' object is not an instance of 'str'", "text"),
    "surrogate text": (
        lambda: chunk("a\ud800", 3), UnicodeEncodeError, None, "text"),
    "sentence_boundaries bytes": (
        lambda: sentence_boundaries(b"a"),
        TypeError, "'bytes' object is not an instance of 'str'", "text"),
    "sentence_boundaries surrogate": (
        lambda: sentence_boundaries(text="\udfff"), UnicodeEncodeError, None, "text"),
    # conversion of the integers
    "negative max_tokens": (lambda: chunk("a", -1), OverflowError, None, "max_tokens"),
    "max_tokens 2**64": (lambda: chunk("a", 2**64), OverflowError, None, "max_tokens"),
    "float max_tokens": (lambda: chunk("a", 2.0), TypeError, None, "max_tokens"),
    "None overlap": (lambda: chunk("a", 3, None), TypeError, None, "overlap"),
    "__index__ raises": (lambda: chunk("a", IndexRaises()), LookupError, "no index today",
                         "max_tokens"),
    "negative __index__": (lambda: chunk("a", 5, Index(-2)), OverflowError, None, "overlap"),
    # conversion of strategy, before any value check
    "None strategy": (
        lambda: chunk("a", 3, strategy=None),
        TypeError, "'None' is not an instance of 'str'", "strategy"),
    "None strategy beats max_tokens 0": (
        lambda: chunk("a", 0, strategy=None),
        TypeError, "'None' is not an instance of 'str'", "strategy"),
    "surrogate strategy": (
        lambda: chunk("a", 3, strategy="fi\ud800"), UnicodeEncodeError, None, "strategy"),
    "negative max_tokens beats unknown strategy": (
        lambda: chunk("a", -1, strategy="nope"), OverflowError, None, "max_tokens"),
    # the engine's checks, after every conversion
    "max_tokens 0": (
        lambda: chunk("a", 0), ValueError, "max_tokens must be greater than 0", None),
    "overlap equal to max_tokens": (
        lambda: chunk("a", 2, 2), ValueError, "overlap must be smaller than max_tokens", None),
    "overlap above max_tokens": (
        lambda: chunk("a", 2, 2**64 - 1),
        ValueError, "overlap must be smaller than max_tokens", None),
    "strategy in another letter case": (
        lambda: chunk("a b", 2, strategy="Fixed"),
        ValueError, "unknown strategy 'Fixed'; supported strategies are 'fixed' and 'sentence'",
        None),
    "empty strategy on empty text": (
        lambda: chunk("", 2, strategy=""),
        ValueError, "unknown strategy ''; supported strategies are 'fixed' and 'sentence'", None),
    "non-ASCII strategy": (
        lambda: chunk("a", 2, strategy="fïxed"),
        ValueError, "unknown strategy 'fïxed'; supported strategies are 'fixed' and 'sentence'",
        None),
}


@pytest.mark.parametrize("call, error, message, parameter", CASES.values(), ids=CASES.keys())
def test_failure(call, error, message, parameter):
    exception = check_failure(call, error, message, parameter)
    if message is not None:
        assert exception.args == (message,)


@pytest.mark.parametrize(
    "call",
    [
        lambda: chunk(text="a b c", max_tokens=2),
        lambda: chunk("a b c", max_tokens=2, overlap=0, strategy="fixed"),
        lambda: chunk(strategy="fixed", max_tokens=2, text="a b c", overlap=0),
        lambda: chunk("a b c", True + 1),
        lambda: chunk("a b c", Index(2), Index(0)),
    ],
    ids=["keywords", "mixed", "keywords in another order", "int arithmetic", "__index__"],
)
def test_equivalent_bindings(call):
    assert [(c.text, c.start, c.end) for c in call()] == [("a b", 0, 3), ("c", 4, 5)]


@pytest.mark.parametrize(
    "max_tokens, expected",
    [(True, ["a", "b"]), (Index(5), ["a b"]), (2**64 - 1, ["a b"])],
    ids=["bool is 1", "__index__", "largest unsigned"],
)
def test_unsigned_conversion(max_tokens, expected):
    assert [c.text for c in chunk("a b", max_tokens)] == expected


def test_sentence_boundaries_binds_by_keyword():
    assert sentence_boundaries(text="Hi. Yo.") == sentence_boundaries("Hi. Yo.") == [(0, 4), (4, 7)]
