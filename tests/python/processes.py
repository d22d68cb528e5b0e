"""New interpreters, for the tests that need a process of their own: a worker pool of a
given size or under limits (the pool is made once per process), fork, interpreter exit,
or a call that might never return."""

import json
import os
import subprocess
import sys

import pytest

# The sanitized runs of scripts/dev.sh preload the sanitizer's runtime, which every new
# interpreter inherits. It reserves its shadow memory up front, so no address-space
# limit can be set under it.
SANITIZER = next(
    (name for name in ("asan", "tsan") if f"lib{name}" in os.environ.get("LD_PRELOAD", "")), None
)


def run_python(code, *args, env=None, address_space=None, timeout=120):
    """Runs `code` with `args` in a new interpreter (the environment updated by `env`,
    its address space limited to `address_space` bytes) and gives the completed
    process. One that has not ended after `timeout` seconds is killed and fails the
    test."""
    if address_space is not None:
        code = (
            "import resource\n"
            f"resource.setrlimit(resource.RLIMIT_AS, ({address_space}, {address_space}))\n"
            + code
        )
    try:
        return subprocess.run(
            [sys.executable, "-c", code, *args], env=dict(os.environ, **(env or {})),
            capture_output=True, text=True, timeout=timeout,
        )
    except subprocess.TimeoutExpired:
        pytest.fail(f"the new interpreter had not ended after {timeout} s")


CHUNK_FILES = """
import json, sys
import pellomantix
outcomes = []
for args, kwargs in json.loads(sys.argv[1]):
    try:
        chunks = pellomantix.chunk_files(*args, **kwargs)
    except Exception as e:
        outcomes.append({"error": [type(e).__name__, str(e)]})
    else:
        outcomes.append({"chunks": [
            [c.metadata["source_file"], c.index, c.metadata["total_chunks"], c.start, c.end,
             c.text]
            for c in chunks
        ]})
print(json.dumps(outcomes))
"""


def chunk_files_elsewhere(calls, threads=None, **options):
    """The outcome of each chunk_files(*args, **kwargs) of `calls`, made one after the
    other in a new interpreter (whose worker pool has `threads` threads), as
    {"chunks": [[source_file, index, total_chunks, start, end, text], ...]} or
    {"error": [exception class name, message]}. `options` go to run_python."""
    env = {"PELLOMANTIX_NUM_THREADS": str(threads)} if threads is not None else {}
    completed = run_python(CHUNK_FILES, json.dumps(calls), env=env, **options)
    assert completed.returncode == 0, completed.stderr
    return json.loads(completed.stdout)
