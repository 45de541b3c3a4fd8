/*
 * Makes and renders icons through the library, then turns the outcome into a str, bytes or an
 * exception. An Output carries the outcome across the point where the GIL is taken back; it holds
 * no Python object, so it can be filled without the GIL. ReadExtra has to complete a Request
 * before a data URI is rendered, since the default URI format is set there and not by the
 * constructor.
 */
#include "render.hpp"

#include <climits>
#include <utility>
#include <variant>
#include <vector>

#include "convert.hpp"
#include "errors.hpp"

namespace quiltmark::python {
namespace {

// A rendering's result, filled without the GIL and turned into Python objects with it.
struct Output {
  // The alternative stored decides the Python type: a string becomes str, a byte vector bytes. The
  // monostate only stands for "not filled yet", and toPython would throw on it.
  std::variant<std::monostate, std::string, std::vector<uint8_t>, Error> value;
};

template <class T>
void keep(Result<T>&& r, Output& out) {
  if (r) {
    out.value = std::move(*r);
  } else {
    out.value = std::move(r.error());
  }
}

// Runs without Python: only the library's calls.
void renderInto(const Icon& icon, const Request& r, Output& out) {
  switch (r.format) {
    case Format::SVG:
      keep(icon.ToSVG(), out);
      return;
    case Format::PNG:
      keep(icon.ToPNG(), out);
      return;
    case Format::WebP:
      keep(r.quality ? icon.ToWebP(*r.quality) : icon.ToWebP(), out);
      return;
    case Format::DataURI:
      keep(icon.ToDataURI(r.uriFormat), out);
      return;
  }
}

py::object toPython(Output& out) {
  if (auto* e = std::get_if<Error>(&out.value)) Raise(*e);
  if (auto* text = std::get_if<std::string>(&out.value)) {
    // SVG documents and data URIs are ASCII: the decoder's fast path, one copy.
    PyObject* s =
        PyUnicode_DecodeUTF8(text->data(), static_cast<Py_ssize_t>(text->size()), "strict");
    if (s == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(s);
  }
  const auto& bytes = std::get<std::vector<uint8_t>>(out.value);
  PyObject* b = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                          static_cast<Py_ssize_t>(bytes.size()));
  if (b == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(b);
}

}  // namespace

void ReadExtra(Request& request, PyObject* extra) {
  // Set before the early return, so that a call without the argument still gets a format.
  if (request.format == Format::DataURI) request.uriFormat = "svg";
  if (extra == nullptr) return;
  if (request.format == Format::WebP) {
    if (extra == Py_None) return;
    const int64_t q = ToInt64(extra, {"quality"});
    // The library checks the range (1 to 100); what does not fit its int is out of it anyway.
    if (q < INT_MIN || q > INT_MAX) {
      throw py::value_error("quality is out of range: " + std::to_string(q));
    }
    request.quality = static_cast<int>(q);
  } else if (request.format == Format::DataURI) {
    request.uriFormat = ToText(extra, {"format"});
  }
}

py::object Render(const Generator& generator, std::string_view input, int64_t size,
                  const Request& request) {
  Output out;
  {
    // The guard's scope ends before toPython, which needs the GIL. `input` is read without it, so
    // the caller must keep those bytes alive and unchanged.
    py::gil_scoped_release nogil;
    auto icon = generator.Generate(Context::Background(), input, size);
    if (icon) {
      renderInto(*icon, request, out);
    } else {
      out.value = std::move(icon.error());
    }
  }
  return toPython(out);
}

py::object RenderIcon(const Icon& icon, const Request& request) {
  Output out;
  {
    py::gil_scoped_release nogil;
    renderInto(icon, request, out);
  }
  return toPython(out);
}

Icon GenerateIcon(const Generator& generator, std::string_view input, int64_t size) {
  std::optional<Result<Icon>> icon;
  {
    py::gil_scoped_release nogil;
    icon.emplace(generator.Generate(Context::Background(), input, size));
  }
  // Raise must not return, because the next line takes the icon out of the Result.
  if (!*icon) Raise(icon->error());
  return std::move(**icon);
}

}  // namespace quiltmark::python
