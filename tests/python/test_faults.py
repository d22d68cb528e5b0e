"""Faults (broken invariants in native code) at the Python boundary.

No input makes the module fault, so these tests make the interpreter fail one
allocation that the module cannot go on without (CPython's _testcapi.set_nomemory),
in a separate interpreter.
"""

import json
import subprocess
import sys
import textwrap

import pytest

_testcapi = pytest.importorskip("_testcapi")
if not hasattr(_testcapi, "set_nomemory"):
    pytest.skip("this interpreter cannot inject allocation failures", allow_module_level=True)

PRELUDE = textwrap.dedent(
    """
    import json, sys, _testcapi
    from pellomantix import _pellomantix

    unraisable = []
    sys.unraisablehook = lambda u: unraisable.append(u.exc_type.__name__)

    def read_text_failing_allocation(start):
        # A text long enough that its str is allocated (not a cached one).
        (c,) = _pellomantix.chunk("x" * 1000, 5)
        _testcapi.set_nomemory(start, start + 1)
        try:
            return c.text
        finally:
            _testcapi.remove_mem_hooks()

    def fault_of_a_getter():
        for start in range(10):
            try:
                read_text_failing_allocation(start)
            except BaseException as e:
                if type(e).__name__ == "FaultException":
                    return start, e
        raise SystemExit("no failed allocation reached the getter")
    """
)


def run(body):
    completed = subprocess.run(
        [sys.executable, "-c", PRELUDE + textwrap.dedent(body)],
        capture_output=True, text=True, timeout=120,
    )
    assert completed.returncode == 0, completed.stderr
    return json.loads(completed.stdout), completed.stderr


def test_a_failed_allocation_is_raised_as_fault_exception():
    result, _ = run(
        """
        start, fault = fault_of_a_getter()
        cls = type(fault)
        try:
            try:
                read_text_failing_allocation(start)
            except Exception:
                caught_as = "Exception"
        except BaseException as again:
            caught_as = "BaseException"
            same_class = type(again) is cls
        print(json.dumps({
            "name": f"{cls.__module__}.{cls.__qualname__}",
            "bases": [b.__name__ for b in cls.__bases__],
            "args": list(fault.args),
            "str": str(fault),
            "doc": cls.__doc__,
            "module_attribute": hasattr(_pellomantix, "FaultException"),
            "caught_as": caught_as,
            "same_class": same_class,
            "unraisable": unraisable,
        }))
        """
    )
    assert result["name"] == "native_runtime.FaultException"
    assert result["bases"] == ["BaseException"]
    assert result["args"] == ["PyObject pointer is null"]
    assert result["str"] == "PyObject pointer is null"
    assert "BaseException" in result["doc"] and "SystemExit" in result["doc"]
    assert not result["module_attribute"]
    assert result["caught_as"] == "BaseException"
    assert result["same_class"]
    # The interpreter's own MemoryError went to the unraisable hook, once per fault.
    assert result["unraisable"] == ["MemoryError", "MemoryError"]


def test_fault_exception_raised_by_a_callback_is_resumed_as_a_fault():
    result, stderr = run(
        """
        FaultException = type(fault_of_a_getter()[1])

        class Index:
            def __index__(self):
                self.raised = FaultException("boom from __index__")
                raise self.raised

        class SubFault(FaultException):
            pass

        class SubIndex:
            def __index__(self):
                raise SubFault("a subclass is an ordinary exception")

        index = Index()
        try:
            _pellomantix.chunk("a b", index)
        except BaseException as e:
            resumed = e
        try:
            _pellomantix.chunk("a b", SubIndex())
        except BaseException as e:
            sub = e
        print(json.dumps({
            "type": type(resumed) is FaultException,
            "str": str(resumed),
            "new_instance": resumed is not index.raised,
            "notes": getattr(resumed, "__notes__", None),
            "sub_type": type(sub).__name__,
            "sub_notes": getattr(sub, "__notes__", None),
        }))
        """
    )
    assert result["type"] and result["new_instance"]
    assert result["str"] == "boom from __index__"
    assert result["notes"] is None
    assert result["sub_type"] == "SubFault"
    assert result["sub_notes"] == (
        ["while processing 'max_tokens'"] if sys.version_info >= (3, 11) else None
    )
    # The resumed fault's trace is shown on standard error, once.
    assert stderr.count("Python stack trace below:") == 1
    trace = stderr.split("Python stack trace below:")[1]
    assert "in __index__" in trace and "boom from __index__" in trace
    assert "a subclass is an ordinary exception" not in stderr
