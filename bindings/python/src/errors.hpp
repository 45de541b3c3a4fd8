#pragma once
// The library's errors as Python exceptions: the classes of quiltmark/_errors.py, one per kind.
#include <pybind11/pybind11.h>

#include "quiltmark/errors.hpp"

namespace quiltmark::python {

namespace py = pybind11;

// Finds the exception classes in the package's _errors module; called once, at import.
void LoadErrorClasses();

// The exception for `error`: the class of the first error of a kind in its chain (the error
// itself, then its causes), with that kind's fields and the whole message of `error`;
// QuiltmarkError when no error in the chain has a kind. A later error of a kind of its own in the
// chain becomes the exception's __cause__, as `raise ... from` would make it.
py::object ExceptionFor(const Error& error);

// Sets ExceptionFor(error) as the pending Python exception.
void SetPythonError(const Error& error);

// Raises it from pybind11 code.
[[noreturn]] void Raise(const Error& error);

// Raises the exception of a sample error of the kind named (the class's name, or
// "QuiltmarkError" for a plain one) made with the library's own constructors, wrapped under a
// prefix and, for the kinds that carry one, over a cause of another kind: for the tests, to reach
// the kinds no call of the public API can give (CacheCreationFailedError) and a cause chain.
[[noreturn]] void RaiseSample(const std::string& kind);

}  // namespace quiltmark::python
