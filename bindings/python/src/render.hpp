#pragma once
// Making and rendering icons for Python callers: the library's work runs with the GIL released,
// so that other threads run Python code (or render too) meanwhile; the conversions of the
// arguments and of the result are done with it held, on either side.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quiltmark/generator.hpp"
#include "quiltmark/icon.hpp"

namespace quiltmark::python {

namespace py = pybind11;

enum class Format { SVG, PNG, WebP, DataURI };

// What to render: the format, and its own argument (WebP's quality, the data URI's format).
struct Request {
  Request(Format f = Format::SVG) : format(f) {}  // implicit: a format alone is a request

  Format format;
  std::optional<int> quality;  // WebP: lossless without one
  std::string uriFormat;       // DataURI: "svg", "png" or "webp"
};

// Reads the argument that follows value and size for `format` (None, or an int quality for
// WebP; a str for a data URI) into `request`; `extra` may be nullptr (not given).
void ReadExtra(Request& request, PyObject* extra);

// The icon of `input` at `size`, rendered: a str for SVG and data URIs, bytes otherwise.
// Raises the library's error as its exception.
py::object Render(const Generator& generator, std::string_view input, int64_t size,
                  const Request& request);
py::object RenderIcon(const Icon& icon, const Request& request);
Icon GenerateIcon(const Generator& generator, std::string_view input, int64_t size);

}  // namespace quiltmark::python
