#pragma once
// The keyword options of the module's functions and of Generator: one row per field of
// quiltmark::Config (options.cpp), from which parsing, the options dict, the cache key of the
// shared generators and the docstrings all follow.
#include <pybind11/pybind11.h>

#include <span>
#include <string>
#include <string_view>

#include "quiltmark/config.hpp"

namespace quiltmark::python {

namespace py = pybind11;

struct Option {
  const char* name;  // the keyword: the field's name in snake_case
  const char* help;  // what it sets, for the docstrings
  // Stores a Python value in the field, or throws py::type_error / py::value_error that names
  // the option (`name`, the row's own).
  void (*set)(Config& config, PyObject* value, const char* name);
  py::object (*get)(const Config& config);
  // Appends the field's exact value, so that equal settings give equal keys.
  void (*appendKey)(const Config& config, std::string& key);
};

std::span<const Option> Options();
// The option whose keyword is `name`, or nullptr.
const Option* FindOption(std::string_view name);

// Sets the option named by `keyword` (a str) in `config`; an unknown keyword is the TypeError
// Python gives for an unexpected keyword argument of `function`.
void SetOption(Config& config, PyObject* keyword, PyObject* value, const char* function);

// Every option's value, by keyword.
py::dict OptionsDict(const Config& config);
std::string ConfigKey(const Config& config);
// The options with their help and defaults, as lines for a docstring.
std::string OptionsHelp();

}  // namespace quiltmark::python
