/*
 * Builds and raises the Python exception that stands for a library error. LoadErrorClasses must
 * fill the shared table of classes first, since the other functions take the class to call from
 * there. ExceptionFor walks the error's chain to the first error with a kind, builds its
 * exception, and calls itself for the next one to make the __cause__. SetPythonError leaves the
 * result pending for C-style callers, and Raise goes on to throw it through pybind11 code.
 */
#include "errors.hpp"

#include <string>
#include <type_traits>
#include <variant>

#include "convert.hpp"

namespace quiltmark::python {
namespace {

// The classes, held for the life of the process (a module's classes are never freed).
struct Classes {
  PyObject* base = nullptr;
  PyObject* invalidInput = nullptr;
  PyObject* invalidSize = nullptr;
  PyObject* invalidIcon = nullptr;
  PyObject* renderFailed = nullptr;
  PyObject* generationFailed = nullptr;
  PyObject* cacheCreationFailed = nullptr;
  PyObject* valueTooLarge = nullptr;
  PyObject* complexityLimitExceeded = nullptr;
};
// The pointers are null until LoadErrorClasses has run, and are only read after that.
Classes classes;

// release() gives up the reference without dropping it, so the table owns one reference to each
// class.
PyObject* load(const py::module_& errors, const char* name) {
  return py::object(errors.attr(name)).release().ptr();
}

// Whether the error has one of the kinds that the exceptions stand for. The context's own
// (cancelled, past its deadline) never reach the binding, which renders under the background
// context; they would count as plain errors.
bool hasKind(const Error& e) {
  const Error::Detail& d = e.Kind();
  return !std::holds_alternative<std::monostate>(d) && !std::holds_alternative<ErrCanceled>(d) &&
         !std::holds_alternative<ErrDeadlineExceeded>(d);
}

// Returns null when the chain ends without a kind; a null argument gives null too, so the result
// of Unwrap() can be passed straight in.
const Error* firstWithKind(const Error* e) {
  while (e != nullptr && !hasKind(*e)) e = e->Unwrap();
  return e;
}

// Calls the class with the tuple unpacked into positional arguments. Borrowing adds a reference
// for the call and leaves the table's own in place.
py::object make(PyObject* cls, py::tuple args) {
  return py::reinterpret_borrow<py::object>(cls)(*args);
}

// The exception of `kinded`'s kind, with `message`.
py::object instance(const Error* kinded, const std::string& message) {
  const py::str text = FromLibraryText(message);
  if (kinded == nullptr) return make(classes.base, py::make_tuple(text));
  auto s = [](const std::string& v) { return FromLibraryText(v); };
  // The fields go to the constructor by position after the message, so the order in each tuple
  // must agree with the class in quiltmark/_errors.py.
  return std::visit(
      [&](const auto& k) -> py::object {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ErrInvalidInput>) {
          return make(classes.invalidInput,
                      py::make_tuple(text, s(k.Field), s(k.Value), s(k.Reason)));
        } else if constexpr (std::is_same_v<K, ErrInvalidSize>) {
          return make(classes.invalidSize, py::make_tuple(text, k.Size));
        } else if constexpr (std::is_same_v<K, ErrInvalidIcon>) {
          return make(classes.invalidIcon, py::make_tuple(text, s(k.Reason)));
        } else if constexpr (std::is_same_v<K, ErrRenderFailed>) {
          return make(classes.renderFailed, py::make_tuple(text, s(k.Format)));
        } else if constexpr (std::is_same_v<K, ErrGenerationFailed>) {
          return make(classes.generationFailed, py::make_tuple(text, s(k.Input), k.Size));
        } else if constexpr (std::is_same_v<K, ErrCacheCreationFailed>) {
          return make(classes.cacheCreationFailed, py::make_tuple(text, k.Size));
        } else if constexpr (std::is_same_v<K, ErrValueTooLarge>) {
          return make(classes.valueTooLarge,
                      py::make_tuple(text, s(k.ParameterName), k.Limit, k.Actual));
        } else if constexpr (std::is_same_v<K, ErrComplexityLimitExceeded>) {
          return make(classes.complexityLimitExceeded,
                      py::make_tuple(text, k.Limit, k.Actual, s(k.InputHash)));
        } else {
          // firstWithKind never picks the kinds that end here, but the visitor must compile and
          // return a value for every alternative of the variant.
          return make(classes.base, py::make_tuple(text));
        }
      },
      kinded->Kind());
}

}  // namespace

void LoadErrorClasses() {
  const py::module_ errors = py::module_::import("quiltmark._errors");
  classes.base = load(errors, "QuiltmarkError");
  classes.invalidInput = load(errors, "InvalidInputError");
  classes.invalidSize = load(errors, "InvalidSizeError");
  classes.invalidIcon = load(errors, "InvalidIconError");
  classes.renderFailed = load(errors, "RenderFailedError");
  classes.generationFailed = load(errors, "GenerationFailedError");
  classes.cacheCreationFailed = load(errors, "CacheCreationFailedError");
  classes.valueTooLarge = load(errors, "ValueTooLargeError");
  classes.complexityLimitExceeded = load(errors, "ComplexityLimitExceededError");
}

py::object ExceptionFor(const Error& error) {
  const Error* kinded = firstWithKind(&error);
  // The message is that of the outermost error, prefixes included, while the class and the fields
  // come from the error found further down.
  py::object exc = instance(kinded, error.Message());
  if (kinded != nullptr) {
    // The search starts below `kinded`, so an exception can't become its own cause. For a
    // generation error over a too-large value, the first becomes the exception and the second its
    // __cause__; the recursion then looks below the second in the same way.
    if (const Error* next = firstWithKind(kinded->Unwrap())) {
      py::object cause = ExceptionFor(*next);
      PyException_SetCause(exc.ptr(), cause.release().ptr());  // steals the reference
    }
  }
  return exc;
}

void SetPythonError(const Error& error) {
  try {
    py::object exc = ExceptionFor(error);
    // PyErr_SetObject takes references of its own, so `exc` may drop its reference at the end of
    // the block.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
  } catch (py::error_already_set& e) {
    e.restore();  // making the exception failed (out of memory): that error stands instead
  }
}

void Raise(const Error& error) {
  SetPythonError(error);
  // Picks up the error that SetPythonError has just left pending, also when that is the one from a
  // failed construction.
  throw py::error_already_set();
}

void RaiseSample(const std::string& kind) {
  const Error cause = NewErrValueTooLarge("IconSize", 4096, 5000);
  Error sample("no such kind: " + kind);
  if (kind == "QuiltmarkError") {
    sample = Error("a plain error");
  } else if (kind == "InvalidInputError") {
    // The byte 0xff is never valid in UTF-8, so this sample also takes FromLibraryText through its
    // escaping: the value arrives as bad\xff, written with a backslash.
    sample = NewErrInvalidInput("field", "bad\xff", "reason");
  } else if (kind == "InvalidSizeError") {
    sample = NewErrInvalidSize(-3);
  } else if (kind == "InvalidIconError") {
    sample = NewErrInvalidIcon("reason");
  } else if (kind == "RenderFailedError") {
    sample = NewErrRenderFailed("PNG", cause);
  } else if (kind == "GenerationFailedError") {
    sample = NewErrGenerationFailed("input", 64, cause);
  } else if (kind == "CacheCreationFailedError") {
    sample = NewErrCacheCreationFailed(-5, cause);
  } else if (kind == "ValueTooLargeError") {
    sample = NewErrValueTooLarge("InputLength", 1, 2);
  } else if (kind == "ComplexityLimitExceededError") {
    sample = NewErrComplexityLimitExceeded(100, 104, "0123456789abcdef0123");
  } else {
    throw py::value_error(sample.Message());
  }
  // Wrapping puts the sample one step down the chain, so ExceptionFor has to walk to reach its
  // kind.
  Raise(Wrap("sample", sample));
}

}  // namespace quiltmark::python
