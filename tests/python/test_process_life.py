"""chunk_files and chunk over the life of a process: a child made by fork, the end of the
interpreter while daemon threads are at work, and a worker pool whose threads cannot
be started. Each runs in new interpreters (processes.py) with a time limit, so that a
hang fails the test."""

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


FORK_WHEN_IDLE = PRELUDE + """
import multiprocessing
fork = multiprocessing.get_context("fork")
before = batch()
with fork.Pool(2) as children:
    idle = children.map_async(batch, range(4)).get(timeout=60)
print(json.dumps({"before": before, "idle": idle, "after": batch()}))
"""

FORK_WHEN_BUSY = PRELUDE + """
import multiprocessing
fork = multiprocessing.get_context("fork")
before = batch()
stop = threading.Event()
def keep_busy():
    while not stop.is_set():
        batch()
busy_thread = threading.Thread(target=keep_busy)
busy_thread.start()
busy = []
try:
    for _ in range(6):
        with fork.Pool(1) as child:
            busy.append(child.apply_async(batch).get(timeout=60))
finally:
    stop.set()
    busy_thread.join()
print(json.dumps({"before": before, "busy": busy, "after": batch()}))
"""


def forked_outcome(script, documents):
    completed = run_python(script, json.dumps(documents), timeout=300)
    assert completed.returncode == 0, completed.stderr
    outcome = json.loads(completed.stdout)
    assert len(outcome["before"]) > len(documents)
    assert outcome["after"] == outcome["before"]
    return outcome


@pytest.mark.skipif(SANITIZER == "tsan", reason="ThreadSanitizer ends a child that starts threads")
def test_a_forked_child_of_an_idle_parent_makes_a_pool_of_its_own(documents):
    outcome = forked_outcome(FORK_WHEN_IDLE, documents)
    assert outcome["idle"] == [outcome["before"]] * 4


@pytest.mark.skipif(
    SANITIZER is not None,
    reason="the sanitizer's allocator is not kept consistent across fork(): a child of a "
           "process with busy threads can wait for ever on an allocator lock that a thread "
           "of the parent held (and ThreadSanitizer ends a child that starts threads)",
)
def test_a_child_forked_while_a_batch_runs_makes_a_pool_of_its_own(documents):
    outcome = forked_outcome(FORK_WHEN_BUSY, documents)
    assert outcome["busy"] == [outcome["before"]] * 6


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


POOL_CANNOT_START = PRELUDE + """
outcomes = []
for some in (paths * 50, paths[:1], []):
    try:
        pellomantix.chunk_files(some, 4)
        outcomes.append(None)
    except BaseException as e:
        outcomes.append([type(e).__name__, str(e)])
outcomes.append(len(pellomantix.chunk("the rest still works", 2)))
print(json.dumps(outcomes))
"""


@pytest.mark.skipif(
    SANITIZER is not None,
    reason="the address-space limit that stops thread starts cannot be set under a sanitizer",
)
def test_a_pool_whose_threads_cannot_start_faults_every_batch(documents):
    # 65,535 threads with their stacks need far more than 3 GB of address space.
    completed = run_python(
        POOL_CANNOT_START, json.dumps(documents),
        env={"PELLOMANTIX_NUM_THREADS": "65535"}, address_space=3_000_000 * 1024, timeout=120,
    )
    assert completed.returncode == 0, completed.stderr
    *faults, chunks = json.loads(completed.stdout)
    assert chunks == 2
    assert [name for name, _ in faults] == ["FaultException"] * 3
    message = faults[0][1]
    assert message.startswith("The global thread pool has not been initialized.")
    assert [text for _, text in faults] == [message] * 3
