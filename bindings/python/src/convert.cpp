/*
 * Turns Python arguments into C++ numbers and text, and the library's text back into a Python str.
 * The converters sort values by type first, then let CPython do the conversion, and a TypeError
 * from CPython is replaced by one that names the argument. Failures leave as C++ exceptions, so a
 * result that is returned needs no further check. The code calls the Python API throughout, so the
 * GIL must be held.
 */
#include "convert.hpp"

#include <cmath>
#include <string>

namespace quiltmark::python {
namespace {

[[noreturn]] void refuseType(ArgName name, const char* wanted, PyObject* value) {
  throw py::type_error(name.text() + " must be " + wanted + ", not " + Py_TYPE(value)->tp_name);
}

// The constructor of error_already_set takes over the pending Python error, so one must be set
// before this is called.
[[noreturn]] void throwPending() {
  throw py::error_already_set();
}

}  // namespace

std::string ArgName::text() const {
  std::string out(name);
  // With the name "sizes", index 2 gives "sizes[2]" and the default -1 gives "sizes".
  if (index >= 0) out.append("[").append(std::to_string(index)).append("]");
  return out;
}

double ToDouble(PyObject* value, ArgName name) {
  double v = 0;
  if (PyFloat_Check(value)) {
    v = PyFloat_AS_DOUBLE(value);
  } else {
    // A bool is an int to Python, but as a setting it is a mistake; text never converts.
    if (PyBool_Check(value) || PyUnicode_Check(value) || PyBytes_Check(value) ||
        PyByteArray_Check(value)) {
      refuseType(name, "a number", value);
    }
    v = PyFloat_AsDouble(value);
    // -1.0 is also a valid result, so only a pending error marks a failure.
    if (v == -1.0 && PyErr_Occurred()) {
      if (PyErr_ExceptionMatches(PyExc_TypeError)) {
        PyErr_Clear();
        refuseType(name, "a number", value);
      }
      // An int such as 10**400 ends here, since no double can hold it; an infinite float passes.
      if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
        PyErr_Clear();
        throw py::value_error(name.text() + " is out of range: too large for a float");
      }
      throwPending();
    }
  }
  if (std::isnan(v)) throw py::value_error(name.text() + " must be a number, not NaN");
  return v;
}

int64_t ToInt64(PyObject* value, ArgName name) {
  if (PyBool_Check(value) || PyFloat_Check(value)) refuseType(name, "an int", value);
  py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value));
  if (!index) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      refuseType(name, "an int", value);
    }
    throwPending();
  }
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  // For 2**63 the call sets overflow to 1 and returns -1 with no Python error pending, so this
  // test has to come first.
  if (overflow != 0) {
    throw py::value_error(name.text() +
                          " is out of range: must fit in a signed 64-bit integer, got " +
                          py::repr(index).cast<std::string>());
  }
  if (v == -1 && PyErr_Occurred()) throwPending();
  return static_cast<int64_t>(v);
}

std::string ToText(PyObject* value, ArgName name) {
  if (value == Py_None) return {};
  if (!PyUnicode_Check(value)) refuseType(name, "a str", value);
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(value, &size);
  if (data == nullptr) throwPending();
  // The explicit size keeps NUL characters inside the text.
  return std::string(data, static_cast<size_t>(size));
}

std::string_view ToInput(PyObject* value, ArgName name) {
  if (PyUnicode_Check(value)) {
    Py_ssize_t size = 0;
    // Kept in the str object, and the str's own bytes for ASCII: no copy.
    const char* data = PyUnicode_AsUTF8AndSize(value, &size);
    if (data == nullptr) throwPending();
    return {data, static_cast<size_t>(size)};
  }
  if (PyBytes_Check(value)) {
    return {PyBytes_AS_STRING(value), static_cast<size_t>(PyBytes_GET_SIZE(value))};
  }
  // A bytearray or a buffer could change under a render that runs without the GIL.
  refuseType(name, "str or bytes", value);
}

py::str FromLibraryText(std::string_view text) {
  PyObject* s =
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "backslashreplace");
  if (s == nullptr) throwPending();
  return py::reinterpret_steal<py::str>(s);
}

}  // namespace quiltmark::python
