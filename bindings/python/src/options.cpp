/*
 * Moves settings between Python values and the fields of a Config by way of one constant table.
 * The rows made by option<> hand their field to the Field specialization for its type. SetOption
 * finds a row by keyword and writes one field, while OptionsDict, ConfigKey and OptionsHelp walk
 * the rows in table order, so a new row reaches them without further edits. Whatever reads or
 * makes a Python object needs the GIL; ConfigKey works on C++ data alone.
 */
#include "options.hpp"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "convert.hpp"

namespace quiltmark::python {
namespace {

// A list or a tuple (any sequence but text) as a sequence of its items, or a TypeError.
py::object items(PyObject* value, std::string_view name, const char* wanted) {
  // Text passes PySequence_Check too, so without the first three tests the string "12" would count
  // as a pair of one-character items. Sets and generators are refused by the last test.
  if (PyUnicode_Check(value) || PyBytes_Check(value) || PyByteArray_Check(value) ||
      !PySequence_Check(value)) {
    throw py::type_error(std::string(name) + " must be " + wanted + ", not " +
                         Py_TYPE(value)->tp_name);
  }
  // A list or tuple comes back as itself with a new reference; another sequence is copied into a
  // new list. Items read through the result are borrowed, so callers hold it in a local meanwhile.
  PyObject* fast = PySequence_Fast(value, "");
  if (fast == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(fast);
}

// How a field of each type is read, written and keyed.
template <class T>
struct Field;

template <>
struct Field<double> {
  static double From(PyObject* v, std::string_view name) { return ToDouble(v, {name}); }
  static py::object To(double v) { return py::float_(v); }
  // The raw bytes keep the value exact: two doubles that differ only in the last bit get different
  // keys, which rounded decimal text could merge.
  static void Key(double v, std::string& key) {
    key.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
};

template <>
struct Field<int64_t> {
  static int64_t From(PyObject* v, std::string_view name) { return ToInt64(v, {name}); }
  static py::object To(int64_t v) { return py::int_(v); }
  static void Key(int64_t v, std::string& key) {
    key.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
};

template <>
struct Field<LightnessRange> {
  static LightnessRange From(PyObject* v, std::string_view name) {
    const py::object seq = items(v, name, "a (min, max) pair");
    if (PySequence_Fast_GET_SIZE(seq.ptr()) != 2) {
      throw py::value_error(std::string(name) + " must be a (min, max) pair, got " +
                            std::to_string(PySequence_Fast_GET_SIZE(seq.ptr())) + " items");
    }
    PyObject** item = PySequence_Fast_ITEMS(seq.ptr());
    return {ToDouble(item[0], {name, 0}), ToDouble(item[1], {name, 1})};
  }
  static py::object To(const LightnessRange& v) { return py::make_tuple(v.Min, v.Max); }
  static void Key(const LightnessRange& v, std::string& key) {
    Field<double>::Key(v.Min, key);
    Field<double>::Key(v.Max, key);
  }
};

template <>
struct Field<std::vector<double>> {
  static std::vector<double> From(PyObject* v, std::string_view name) {
    const py::object seq = items(v, name, "a list of numbers");
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.ptr());
    PyObject** item = PySequence_Fast_ITEMS(seq.ptr());
    std::vector<double> out;
    out.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) out.push_back(ToDouble(item[i], {name, i}));
    return out;
  }
  static py::object To(const std::vector<double>& v) {
    py::tuple out(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[i] = py::float_(v[i]);
    return out;
  }
  // The count comes first to tell the end of the list from the field after it. Hues {200} with
  // padding 0.1 write 1, 200, 0.1 and hues {200, 0.1} write 2, 200, 0.1; without the count both
  // would begin with the same 16 bytes.
  static void Key(const std::vector<double>& v, std::string& key) {
    Field<int64_t>::Key(static_cast<int64_t>(v.size()), key);
    for (double d : v) Field<double>::Key(d, key);
  }
};

template <>
struct Field<std::string> {
  static std::string From(PyObject* v, std::string_view name) { return ToText(v, {name}); }
  static py::object To(const std::string& v) { return FromLibraryText(v); }
  static void Key(const std::string& v, std::string& key) {
    Field<int64_t>::Key(static_cast<int64_t>(v.size()), key);
    key.append(v);
  }
};

// The row of the Config field `Member`, whose type picks how it is read and written.
template <auto Member>
constexpr Option option(const char* name, const char* help) {
  using T = std::remove_cvref_t<decltype(std::declval<Config&>().*Member)>;
  // Member is a template argument, not a capture, so the lambdas convert to the plain function
  // pointers Option holds and the table can be constexpr. In the setter the conversion ends before
  // the assignment, so a value that throws leaves the field as it was.
  return Option{
      name,
      help,
      [](Config& c, PyObject* v, const char* n) { c.*Member = Field<T>::From(v, n); },
      [](const Config& c) { return Field<T>::To(c.*Member); },
      [](const Config& c, std::string& key) { Field<T>::Key(c.*Member, key); },
  };
}

// Every field of Config, in its order; a new field is one row here (and one line in the stubs'
// Options, which a test holds to this table).
constexpr Option kOptions[] = {
    option<&Config::ColorSaturation>("color_saturation", "saturation of coloured shapes, 0 to 1"),
    option<&Config::GrayscaleSaturation>("grayscale_saturation",
                                         "saturation of grey shapes, 0 to 1"),
    option<&Config::ColorLightnessRange>("color_lightness",
                                         "(min, max) lightness of coloured shapes, 0 to 1"),
    option<&Config::GrayscaleLightnessRange>("grayscale_lightness",
                                             "(min, max) lightness of grey shapes, 0 to 1"),
    option<&Config::HueRestrictions>("hue_restrictions",
                                     "hues in degrees (0 to 360) to pick from; empty: any"),
    option<&Config::Padding>("padding", "blank border as a fraction of the size, 0 to 0.5"),
    option<&Config::BackgroundColor>("background_color",
                                     "#rgb or #rrggbb; empty or None: transparent"),
    option<&Config::PNGSupersampling>("png_supersampling",
                                      "checked to lie in 1 to 16; changes no output"),
    option<&Config::MaxIconSize>("max_icon_size",
                                 "largest size in pixels; 0: the library's limit, negative: none"),
    option<&Config::MaxInputLength>(
        "max_input_length", "longest value in bytes; 0: the library's limit, negative: none"),
    option<&Config::MaxComplexity>(
        "max_complexity", "highest complexity score; 0: the library's limit, negative: none"),
    option<&Config::Radius>("radius",
                            "corner radius as a fraction of the size, 0 (square) to 0.5 (circle)"),
};

}  // namespace

std::span<const Option> Options() {
  return kOptions;
}

const Option* FindOption(std::string_view name) {
  for (const Option& o : kOptions) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

void SetOption(Config& config, PyObject* keyword, PyObject* value, const char* function) {
  Py_ssize_t size = 0;
  // The buffer belongs to `keyword` and lives as long as it does. Null means a Python error is
  // already set, as for a str with lone surrogates.
  const char* name = PyUnicode_AsUTF8AndSize(keyword, &size);
  if (name == nullptr) throw py::error_already_set();
  // The explicit size makes a zero byte inside the keyword count, so "padding\0x" does not match
  // padding.
  const Option* o = FindOption({name, static_cast<size_t>(size)});
  if (o == nullptr) {
    throw py::type_error(std::string(function) + "() got an unexpected keyword argument '" +
                         std::string(name, static_cast<size_t>(size)) + "'");
  }
  o->set(config, value, o->name);
}

py::dict OptionsDict(const Config& config) {
  py::dict out;
  for (const Option& o : kOptions) out[o.name] = o.get(config);
  return out;
}

// The key is binary, in the machine's byte order, and may hold zero bytes. With no hues and an
// empty background it takes 112 bytes; each hue adds 8 and each background byte 1.
std::string ConfigKey(const Config& config) {
  std::string key;
  for (const Option& o : kOptions) o.appendKey(config, key);
  return key;
}

std::string OptionsHelp() {
  const Config defaults = DefaultConfig();
  std::string out;
  for (const Option& o : kOptions) {
    out.append("    ").append(o.name).append(" = ");
    // repr writes the default as Python source would, with quotes around text and parentheses
    // around a range.
    out.append(py::repr(o.get(defaults)).cast<std::string>());
    out.append("\n        ").append(o.help).append("\n");
  }
  return out;
}

}  // namespace quiltmark::python
