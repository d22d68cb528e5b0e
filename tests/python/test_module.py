"""The extension module as the interpreter sets it up: attributes, __all__, the
function objects, re-import, and the package that re-exports it."""

import importlib
import importlib.util
import inspect
import sys

import pytest

import pellomantix
from pellomantix import _pellomantix

MODULE_NAME = "pellomantix._pellomantix"
EXPORTED = ["Chunk", "chunk", "chunk_files", "sentence_boundaries"]


def test_all_lists_the_names_in_order_and_drives_star_import():
    assert _pellomantix.__all__ == EXPORTED
    namespace = {}
    exec(f"from {MODULE_NAME} import *", namespace)
    assert sorted(k for k in namespace if k != "__builtins__") == sorted(EXPORTED)


def test_module_holds_nothing_beyond_its_exports():
    own = {name for name in vars(_pellomantix) if not name.startswith("__")}
    assert own == set(EXPORTED)
    assert _pellomantix.__doc__ == ""


@pytest.mark.parametrize(
    "name, signature",
    [
        ("chunk", "(text, max_tokens, overlap=0, strategy=...)"),
        ("chunk_files", "(paths, max_tokens, overlap=0, strategy=..., on_error=...)"),
        ("sentence_boundaries", "(text)"),
    ],
)
def test_function_objects(name, signature):
    function = getattr(_pellomantix, name)
    assert function.__name__ == name
    assert function.__text_signature__ == signature
    assert function.__self__ is None
    assert function.__module__ == _pellomantix.__name__ == MODULE_NAME
    assert list(inspect.signature(function).parameters) == [
        p.split("=")[0] for p in signature.strip("()").split(", ")
    ]


def test_chunk_functions_have_no_doc_body():
    assert _pellomantix.chunk.__doc__ is None
    assert _pellomantix.chunk_files.__doc__ is None


def test_sentence_boundaries_doc():
    doc = _pellomantix.sentence_boundaries.__doc__
    first, second = doc.split("\n\n")
    first_lines = first.split("\n")
    assert len(first_lines) == 7
    assert first.startswith("Internal/unstable: ")
    assert "benchmarks/correctness.py" in first
    assert "python/pellomantix/__init__.py" in first
    assert second == (
        "Returns character offsets (see ByteToChar), matching Chunk.start/end and\n"
        "Python string indexing, not the byte offsets used internally."
    )


def test_package_reexports_the_public_api_only():
    assert pellomantix.__all__ == ["Chunk", "chunk", "chunk_files"]
    assert pellomantix.Chunk is _pellomantix.Chunk
    assert pellomantix.chunk is _pellomantix.chunk
    assert pellomantix.chunk_files is _pellomantix.chunk_files
    assert not hasattr(pellomantix, "sentence_boundaries")


@pytest.fixture
def fresh_import():
    """Imports the extension module anew; puts the original back afterwards."""
    original = sys.modules.pop(MODULE_NAME)
    try:
        yield importlib.import_module(MODULE_NAME)
    finally:
        sys.modules[MODULE_NAME] = original
        pellomantix._pellomantix = original


def test_reimport_makes_new_functions_but_keeps_the_chunk_type(fresh_import):
    new, old = fresh_import, _pellomantix
    assert new is not old
    assert new.Chunk is old.Chunk
    assert new.chunk is not old.chunk
    assert new.chunk_files is not old.chunk_files
    assert new.sentence_boundaries is not old.sentence_boundaries
    assert new.__all__ == old.__all__ and new.__all__ is not old.__all__
    assert type(new.chunk("a b", 1)[0]) is old.Chunk


def unexecuted_module():
    spec = importlib.util.find_spec(MODULE_NAME)
    return spec, importlib.util.module_from_spec(spec)


def test_exec_appends_to_an_existing_all_list():
    class Names(list):
        pass

    spec, module = unexecuted_module()
    module.__all__ = Names(["earlier"])
    spec.loader.exec_module(module)
    assert module.__all__ == ["earlier"] + EXPORTED
    assert type(module.__all__) is Names


def test_exec_rejects_an_all_that_is_not_a_list():
    spec, module = unexecuted_module()
    module.__all__ = ("earlier",)
    with pytest.raises(TypeError) as raised:
        spec.loader.exec_module(module)
    assert str(raised.value) == "'tuple' object is not an instance of 'list'"
    assert not hasattr(module, "Chunk")
