"""Fails when a source under src/ includes a file of a layer that is not below its own.

The layers are those of CMakeLists.txt, each a static library that links only
the layers below it. A file belongs to the layer whose path prefix is the
longest one it starts with; a file of no layer is an error too, so that a new
folder gets its place. Usage: python3 tools/check_layers.py [SRC_DIR]
"""

import pathlib
import re
import sys

# (layer, path prefixes under src/, the layers directly below it)
LAYERS = [
    ("base", ["base/"], []),
    ("html5", ["html5/"], ["base"]),
    ("tokens", ["chunker/tokens.", "chunker/byte_to_char."], ["base"]),
    ("strategies", ["strategies/"], ["tokens"]),
    ("overlap", ["overlap/"], ["base"]),
    ("chunker", ["chunker/chunker."], ["strategies", "overlap", "tokens"]),
    ("readers", ["readers/"], ["chunker", "html5"]),
    ("batch", ["python/batch.", "python/worker_pool."], ["readers"]),
    ("module", ["python/"], ["batch"]),
]

SOURCE_SUFFIXES = {".h", ".cc", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(relative):
    matches = [(len(p), name) for name, prefixes, _ in LAYERS for p in prefixes
               if relative.startswith(p)]
    return max(matches)[1] if matches else None


def reachable():
    """Each layer and the layers it may include: itself and all below it."""
    below = {name: set(direct) for name, _, direct in LAYERS}
    result = {}
    for name, _, _ in LAYERS:  # listed bottom up, so the lower ones are done
        result[name] = {name}.union(*(result[b] for b in below[name]))
    return result


def violations(src):
    allowed = reachable()
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES:
            continue
        relative = path.relative_to(src).as_posix()
        own = layer_of(relative)
        if own is None:
            yield f"{path}: in no layer; give its folder one in {__file__}"
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if not (src / target).exists():
                continue  # not one of ours, such as a generated or system header
            theirs = layer_of(target)
            if theirs not in allowed[own]:
                yield (f"{path}:{number}: includes {target} of layer {theirs}, "
                       f"which is not below layer {own}")


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    found = list(violations(src))
    for message in found:
        print(message, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
