// The C entry points of the module's functions, each of the interpreter's
// keyword-function signature. `self` is null (the functions are static) and unused;
// `args` is the positional tuple, `kwargs` the keyword dict or null. Each runs its
// body under the entry trap and gives a new reference, or null with an exception set.
#pragma once

#include "python/py_ref.h"

namespace pellomantix::python {

// chunk(text, max_tokens, overlap=0, strategy="fixed") -> list[Chunk]
PyObject* chunk_entry(PyObject* self, PyObject* args, PyObject* kwargs);

// chunk_files(paths, max_tokens, overlap=0, strategy="fixed", on_error="raise")
//   -> list[Chunk], the files chunked on the worker pool without the interpreter lock
PyObject* chunk_files_entry(PyObject* self, PyObject* args, PyObject* kwargs);

// sentence_boundaries(text) -> list[tuple[int, int]], keeping the interpreter lock
PyObject* sentence_boundaries_entry(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace pellomantix::python
