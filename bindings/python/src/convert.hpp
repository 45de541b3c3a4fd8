#pragma once
// Python values to the library's types and back. Every refusal is a Python TypeError or
// ValueError that names the argument, raised before the library is called; ranges are the
// library's to check, so that its messages and error kinds are the same for every caller.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quiltmark::python {

namespace py = pybind11;

// An argument's name for messages: `name`, or `name[index]` for an item of a list.
struct ArgName {
  std::string_view name;
  Py_ssize_t index = -1;
  std::string text() const;
};

// A float, an int or any object with __float__ (not a bool, a str or bytes); NaN is refused.
double ToDouble(PyObject* value, ArgName name);
// An int or any object with __index__ (not a bool or a float) that fits in 64 bits.
int64_t ToInt64(PyObject* value, ArgName name);
// A str, as UTF-8 (a lone surrogate raises UnicodeEncodeError); None is the empty text.
std::string ToText(PyObject* value, ArgName name);
// The value an icon is made of: a str as its UTF-8 bytes or bytes as they are. The view points
// into `value`, which is immutable and outlives the call that holds it.
std::string_view ToInput(PyObject* value, ArgName name = {"value"});

// A text of the library (a message or an error's field), which need not be UTF-8: an input cut
// for display may end inside a character. Undecodable bytes become \xNN escapes.
py::str FromLibraryText(std::string_view text);

}  // namespace quiltmark::python
