"""Checks shared by the tables of failing calls."""

import sys

import pytest

HAS_NOTES = sys.version_info >= (3, 11)


def notes_of(exception):
    return getattr(exception, "__notes__", [])


def expected_notes(parameter):
    return [f"while processing '{parameter}'"] if parameter and HAS_NOTES else []


def read_failure(path, cause):
    return f"failed to read '{path}': {cause}"


def check_failure(call, error, message, parameter):
    """call() raises exactly `error` (not a subclass) with `message` (None: the
    interpreter's own wording), noted with `parameter` (None: no note); gives the
    exception back for further checks."""
    with pytest.raises(error) as raised:
        call()
    exception = raised.value
    assert type(exception) is error
    if message is not None:
        assert str(exception) == message
    assert notes_of(exception) == expected_notes(parameter)
    return exception
