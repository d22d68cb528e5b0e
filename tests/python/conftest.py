"""Shared fixtures of the Python tests."""

import sys
import threading
import time

import pytest

# --- the interpreter lock ---------------------------------------------------------------------
#
# With forced switching of the interpreter lock pushed out of reach, another thread can
# run Python code only while the calling thread gives the lock away by itself. A counter
# thread that sleeps between steps (giving the lock back at once) then advances during a
# call exactly when the call releases the lock.


class Counter(threading.Thread):
    def __init__(self):
        super().__init__(daemon=True)
        self.count = 0
        self.stopped = threading.Event()

    def run(self):
        while not self.stopped.is_set():
            self.count += 1
            time.sleep(0.0002)

    def advance_during(self, call):
        """How far the counter got while `call()` ran."""
        before = self.count
        call()
        return self.count - before

    def advances_during(self, call, attempts=10):
        """Whether the counter got anywhere during one of a few calls: a busy machine may
        keep the counter off a core for a whole call."""
        return any(self.advance_during(call) > 0 for _ in range(attempts))


@pytest.fixture
def counter():
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e6)
    thread = Counter()
    thread.start()
    try:
        yield thread
    finally:
        thread.stopped.set()
        thread.join()
        sys.setswitchinterval(interval)
