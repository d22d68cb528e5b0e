// The Python class Chunk: frozen objects holding a chunk's text, character
// offsets, index and metadata dictionary; not constructible from Python, not
// subclassable, not weakly referenceable, not tracked by the garbage collector.
// Everything here requires the interpreter lock.
#pragma once

#include "python/errors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace pellomantix::python {

// A chunk before it becomes a Python object; a Chunk object holds the same fields.
struct ChunkValue {
  std::string text;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t index = 0;
  Owned metadata;  // the chunk's own dict
};

using ChunkValues = std::vector<ChunkValue, ResultAllocator<ChunkValue>>;

// Moves the record's text into a value with a new metadata dict holding, in this
// order, "source_file" (the given text, else None), "total_chunks" and
// "strategy_used". A failed insertion gives the interpreter's exception.
PyResult<ChunkValue> make_chunk(ChunkRecord record, std::optional<std::string_view> source_file,
                                std::uint64_t total_chunks, std::string_view strategy);

// Appends one document's records to `values`, each by make_chunk with the
// document's source and its number of records; takes the records over. Stops
// at the first failure, which it gives back.
Status append_chunk_values(ChunkRecords records, std::optional<std::string_view> source_file,
                           std::string_view strategy, ChunkValues& values);

// A new Chunk object that takes the value over.
PyResult<Owned> chunk_into_py(ChunkValue value);

// A new list of Chunk objects, item i made from values[i]; no partial list on failure.
PyResult<Owned> chunks_into_list(ChunkValues values);

// The process-wide Chunk type (borrowed), made at the first request. When it
// cannot be made: RuntimeError "An error occurred while initializing class Chunk"
// caused by the interpreter's error, and a later request tries again.
PyResult<PyObject*> chunk_type_object();

// A new type object made from the Chunk type specification.
PyResult<Owned> create_chunk_type();

}  // namespace pellomantix::python
