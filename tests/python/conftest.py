"""Shared pytest setup: the hypothesis profiles.

"default" draws fresh examples on every run (and remembers failures in
.hypothesis/); "ci" is derandomized, so that a run in CI cannot flake: select it
with `pytest --hypothesis-profile=ci`.
"""

from hypothesis import HealthCheck, settings

# Deadlines would only measure the machine (and sanitizer builds run far slower).
_common = dict(deadline=None, suppress_health_check=[HealthCheck.too_slow])
settings.register_profile("default", max_examples=150, **_common)
settings.register_profile("ci", max_examples=150, derandomize=True, database=None, **_common)
settings.load_profile("default")
