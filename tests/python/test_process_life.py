"""chunk_files and chunk over the life of a process: the end of the interpreter while
daemon threads are at work. Each runs in new interpreters (processes.py) with a time
limit, so that a hang fails the test."""

import json

import pytest

from processes import SANITIZER, run_python

PRELUDE = """
import json, sys, threading
import pellomantix

paths = json.loads(sys.argv[1])

def batch(_=None):
    return [[c.metadata["source_file"], c.index, c.start, c.end, c.text]
            for c in pellomantix.chunk_files(paths, 4, strategy="sentence")]
"""


@pytest.fixture
def documents(tmp_path):
    paths = []
    for i in range(40):
        path = tmp_path / f"doc{i}.{'md' if i % 4 == 0 else 'txt'}"
        path.write_text(f"# Part {i}\n" + "Some words here. And a few more there! " * (i % 7 + 1))
        paths.append(str(path))
    return paths


EXIT = PRELUDE + """
import time
text = "One sentence here. Another one there! " * 300

def files():
    while True:
        batch()
        pellomantix.chunk_files(paths[:1], 5)

def texts():
    while True:
        pellomantix.chunk(text, 5, strategy="sentence")

for loop in (files, files, texts, texts):
    threading.Thread(target=loop, daemon=True).start()
time.sleep(0.3)
"""


def test_the_interpreter_ends_while_daemon_threads_work(documents):
    # A thread that the interpreter ends leaves what its frames held, as the
    # interpreter's own frames do: that is no leak to report at exit.
    env = {"ASAN_OPTIONS": "detect_leaks=0"} if SANITIZER == "asan" else {}
    for run in range(12):
        completed = run_python(EXIT, json.dumps(documents), env=env, timeout=120)
        assert (completed.returncode, completed.stderr) == (0, ""), f"run {run}"
