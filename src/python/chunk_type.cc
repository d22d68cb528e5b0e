/*
 * Defines the Python class Chunk and turns native chunk records into its instances. A record first
 * becomes a ChunkValue with its own metadata dict, then ChunkMaker moves that value into a newly
 * allocated object. The type object is made on first request and kept in one process-wide slot,
 * which module setup and object making share. Python reads the value in place, through getters, a
 * member offset and the repr, until deallocation destroys it.
 */
#include "python/chunk_type.h"

#include <structmember.h>

#include <cstddef>
#include <memory>
#include <type_traits>

#include "python/chunk_repr.h"

namespace pellomantix::python {
namespace {

constexpr const char* kChunkDoc =
    "A single chunk of a document. Produced only by `chunk()` and\n"
    "`chunk_files()` -- not constructible directly from Python.\n"
    "\n"
    "`start`/`end` are character offsets into the *source document*\n"
    "(`text == source[start:end]` in Python, including for non-ASCII text).\n"
    "\n"
    "`index` is the chunk's position *within its own source document*\n"
    "(0-based). For `chunk_files`, the returned list concatenates the chunks\n"
    "of every file, so `index` restarts at 0 at each file boundary and is NOT\n"
    "the position in the returned list -- use `metadata[\"source_file\"]` to\n"
    "tell chunks of different files apart, and `metadata[\"total_chunks\"]` for\n"
    "the count within that one file.\n"
    "\n"
    "`frozen`: chunks are immutable outputs, so this is read-only from Python.";

// The header must come first, so that a PyObject pointer and a ChunkObject pointer have the same
// address. The interpreter supplies only raw memory: ChunkMaker::make constructs `value` in it and
// chunk_dealloc destroys it.
struct ChunkObject {
  PyObject header;
  ChunkValue value;
};
// The metadata member is found by its offset.
static_assert(std::is_standard_layout_v<ChunkObject>);

// Does not check the type, so `self` must be a Chunk. ChunkMaker::make also calls it before the
// value exists, using only the address.
ChunkValue& value_of(PyObject* self) { return reinterpret_cast<ChunkObject*>(self)->value; }

OnceObject chunk_type;

PyObject* get_text(PyObject* self, void*) {
  return entry_trap([self]() -> PyResult<Owned> {
    const std::string& text = value_of(self).text;
    return expect_object(
        PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  });
}

// The field is a template argument because a getter table takes plain function pointers, which
// cannot carry a captured member pointer.
template <std::uint64_t ChunkValue::*field>
PyObject* get_number(PyObject* self, void*) {
  return entry_trap([self]() -> PyResult<Owned> {
    return expect_object(PyLong_FromUnsignedLongLong(value_of(self).*field));
  });
}

PyObject* chunk_repr(PyObject* self) {
  return entry_trap([self]() -> PyResult<Owned> {
    const ChunkValue& value = value_of(self);
    const std::string text = chunk_repr_text(value.index, value.start, value.end, value.text);
    return expect_object(
        PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  });
}

// A failed lookup gives null, which text_or_nothing turns into nothing while clearing the lookup's
// exception, so the TypeError built afterwards starts clean.
std::string attribute_text_or_unknown(PyObject* object, const char* attribute) {
  Owned found = Owned::steal(PyObject_GetAttrString(object, attribute));
  return text_or_nothing(found.get()).value_or("<unknown>");
}

// Chunks are made only by the module's functions.
PyObject* refuse_construction(PyTypeObject* type, PyObject*, PyObject*) {
  return entry_trap([type]() -> PyResult<Owned> {
    PyObject* cls = reinterpret_cast<PyObject*>(type);
    // With the name in chunk_spec this reads "cannot create 'builtins.Chunk' instances".
    return PyException::with_message(
        PyExc_TypeError, "cannot create '" + attribute_text_or_unknown(cls, "__module__") + "." +
                             attribute_text_or_unknown(cls, "__qualname__") + "' instances");
  });
}

void chunk_dealloc(PyObject* self) {
  entry_trap_dealloc([self] {
    // Every instance of a heap type holds a reference to its type.
    Owned type = Owned::steal(reinterpret_cast<PyObject*>(Py_TYPE(self)));
    // The order matters: the free function is looked up while the object still has a readable
    // type, the value is destroyed (dropping the metadata reference) before its memory goes, and
    // `type` releases its reference last, at the end of the scope.
    const auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(Py_TYPE(self), Py_tp_free));
    std::destroy_at(&value_of(self));
    free_object(self);
  });
}

// The null setters make assignment from Python raise AttributeError.
PyGetSetDef chunk_getset[] = {
    {"text", get_text, nullptr, nullptr, nullptr},
    {"start", get_number<&ChunkValue::start>, nullptr, nullptr, nullptr},
    {"end", get_number<&ChunkValue::end>, nullptr, nullptr, nullptr},
    {"index", get_number<&ChunkValue::index>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// T_OBJECT_EX reads a PyObject pointer straight from this offset, so Owned must stay laid out as
// that single pointer. READONLY covers the attribute, not the contents of the dict.
PyMemberDef chunk_members[] = {
    {"metadata", T_OBJECT_EX, offsetof(ChunkObject, value.metadata), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot chunk_slots[] = {
    {Py_tp_base, &PyBaseObject_Type},
    {Py_tp_doc, const_cast<char*>(kChunkDoc)},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(chunk_dealloc)},
    {Py_tp_getset, chunk_getset},
    {Py_tp_members, chunk_members},
    {Py_tp_repr, reinterpret_cast<void*>(chunk_repr)},
    {0, nullptr},
};

// Without the base-type flag there are no subclasses, so each instance has exactly this size and
// layout. The item size of 0 matches the 0 passed to the allocator in ChunkMaker::make.
PyType_Spec chunk_spec = {"builtins.Chunk", sizeof(ChunkObject), 0, Py_TPFLAGS_DEFAULT,
                          chunk_slots};

Status insert(PyObject* dict, std::string_view key, Owned value) {
  Owned key_text =
      expect_object(PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size())));
  // The dict takes references of its own, so `key_text` and `value` still release theirs on
  // return.
  if (PyDict_SetItem(dict, key_text.get(), value.get()) != 0) return PyException::fetch();
  return success();
}

Owned new_text(std::string_view text) {
  return expect_object(
      PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

PyException initialization_error(Failure cause) {
  Owned message = new_text("An error occurred while initializing class Chunk");
  Owned error =
      expect_object(PyObject_CallFunctionObjArgs(PyExc_RuntimeError, message.get(), nullptr));
  // std::get requires the cause to be a Python exception, which holds for failures of
  // create_chunk_type, since result_of gives no other kind.
  PyObject* cause_instance = std::get<PyException>(cause).instance();
  // PyException_SetCause steals a reference, so it is handed a separate one while `cause` keeps
  // its own.
  PyException_SetCause(error.get(), Owned::borrow(cause_instance).release());
  return PyException::from_instance(std::move(error));
}

// Makes bare Chunk objects (zeroed, none of the class's code run), as
// object.__new__ would for the class; looks the type and its allocation up once.
class ChunkMaker {
 public:
  static ChunkMaker for_process() {
    PyResult<PyObject*> type = chunk_type_object();
    if (!type.ok()) {
      // The cause goes to the unraisable hook first because the fault that follows carries only a
      // message. Callers of this path thus end in a fault, not in the RuntimeError that
      // chunk_type_object gives.
      write_unraisable(std::move(type).error());
      raise_fault("failed to create type object for `Chunk`");
    }
    auto* chunk_class = reinterpret_cast<PyTypeObject*>(type.value());
    return ChunkMaker(chunk_class,
                      reinterpret_cast<allocfunc>(PyType_GetSlot(chunk_class, Py_tp_alloc)));
  }

  // A new object that takes the value over.
  PyResult<Owned> make(ChunkValue value) const {
    PyResult<Owned> object = result_of(allocate_(type_, 0));
    if (!object.ok()) return object;
    // Nothing that can fail may come between the allocation and this construction: releasing the
    // object earlier would run chunk_dealloc on a value that was never built.
    new (&value_of(object.value().get())) ChunkValue(std::move(value));
    return object;
  }

 private:
  ChunkMaker(PyTypeObject* type, allocfunc allocate) : type_(type), allocate_(allocate) {}
  PyTypeObject* type_;
  allocfunc allocate_;
};

}  // namespace

PyResult<ChunkValue> make_chunk(ChunkRecord record, std::optional<std::string_view> source_file,
                                std::uint64_t total_chunks, std::string_view strategy) {
  Owned metadata = expect_object(PyDict_New());
  Status inserted = insert(metadata.get(), "source_file",
                           source_file ? new_text(*source_file) : Owned::borrow(Py_None));
  // Each insertion runs only if the one before succeeded, so the first exception is the one
  // returned; the unfinished dict is released with `metadata`.
  if (inserted.ok()) {
    inserted = insert(metadata.get(), "total_chunks",
                      expect_object(PyLong_FromUnsignedLongLong(total_chunks)));
  }
  if (inserted.ok()) inserted = insert(metadata.get(), "strategy_used", new_text(strategy));
  if (!inserted.ok()) return std::move(inserted).error();
  // Positional: start, end and index share a type, so swapping them would still compile.
  return ChunkValue{std::move(record.text), record.start, record.end, record.index,
                    std::move(metadata)};
}

Status append_chunk_values(ChunkRecords records, std::optional<std::string_view> source_file,
                           std::string_view strategy, ChunkValues& values) {
  // Each record of the document gets the same total: three records give indexes of their own but
  // total_chunks 3 throughout.
  const std::uint64_t total = records.size();
  for (ChunkRecord& record : records) {
    PyResult<ChunkValue> value = make_chunk(std::move(record), source_file, total, strategy);
    // Values appended before the failure stay in `values`.
    if (!value.ok()) return std::move(value).error();
    values.push_back(std::move(value).value());
  }
  return success();
}

PyResult<Owned> chunk_into_py(ChunkValue value) {
  return ChunkMaker::for_process().make(std::move(value));
}

PyResult<Owned> chunks_into_list(ChunkValues values) {
  // The list starts with null slots. If a later object fails, releasing the list drops the items
  // already set and skips the null ones.
  Owned list = expect_object(PyList_New(static_cast<Py_ssize_t>(values.size())));
  // An empty result needs no Chunk type, so none is requested.
  if (values.empty()) return list;
  const ChunkMaker maker = ChunkMaker::for_process();
  for (std::size_t i = 0; i < values.size(); ++i) {
    PyResult<Owned> object = maker.make(std::move(values[i]));
    if (!object.ok()) return object;
    // PyList_SetItem steals the reference, hence the release.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), object.value().release());
  }
  return list;
}

PyResult<PyObject*> chunk_type_object() {
  if (PyObject* made = chunk_type.get()) return made;
  PyResult<Owned> created = create_chunk_type();
  // Returns before the store, which leaves the slot empty for the next request.
  if (!created.ok()) return initialization_error(std::move(created).error());
  return chunk_type.store(std::move(created).value());
}

PyResult<Owned> create_chunk_type() { return result_of(PyType_FromSpec(&chunk_spec)); }

}  // namespace pellomantix::python
