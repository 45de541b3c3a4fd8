// The extension module quiltmark._quiltmark, which the package quiltmark re-exports.
//
// The functions that make icons (svg, png, webp, data_uri, at module level and on Generator)
// are plain vectorcall functions that read their arguments themselves: an SVG icon at 200 px
// took 0.90 us a call so against 1.03 us through pybind11's dispatcher with py::kwargs, on one
// core, when the library's own work is about 1 us. Everything else goes through pybind11.
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert.hpp"
#include "errors.hpp"
#include "options.hpp"
#include "quiltmark/defaults.hpp"
#include "quiltmark/generator.hpp"
#include "quiltmark/signing.hpp"
#include "quiltmark/version.hpp"
#include "render.hpp"

namespace quiltmark::python {
namespace {

// The size of an icon when none is given: the tool's default. A macro too, for the docstrings'
// signatures.
#define QM_DEFAULT_SIZE 200
// Two steps are needed because # doesn't expand its operand: QM_TEXT(QM_DEFAULT_SIZE) first
// becomes QM_TEXT_(200) and then "200", while QM_TEXT_ used directly would give "QM_DEFAULT_SIZE".
#define QM_TEXT(x) QM_TEXT_(x)
#define QM_TEXT_(x) #x
constexpr int64_t kDefaultSize = QM_DEFAULT_SIZE;
// How many configurations the module's functions keep a generator for.
constexpr size_t kSharedGenerators = 8;

// A configuration or cache size that the library refuses leaves here as a Python exception, so
// callers always get a generator and never a null pointer.
std::shared_ptr<const Generator> newGenerator(const Config& config, int64_t cacheSize) {
  auto g = NewGeneratorWithConfig(config, cacheSize);
  if (!g) Raise(g.error());
  return std::make_shared<const Generator>(std::move(*g));
}

// The generators behind the module's functions: one for the defaults, made at the first call,
// and one for each of the few configurations used last, so that calls with the same options
// share the cache of icons they fill. Touched only with the GIL held.
class SharedGenerators {
 public:
  // A plain reference is enough here, unlike in For: once set, default_ is not replaced, so the
  // generator can't go away under a render. If making it throws, default_ stays empty and the next
  // call tries again.
  const Generator& Default() {
    if (!default_) default_ = newGenerator(DefaultConfig(), defaults::kCacheSize);
    return *default_;
  }

  // Shared ownership, since a render runs without the GIL while another thread may push this
  // generator out of the list.
  std::shared_ptr<const Generator> For(const Config& config) {
    std::string key = ConfigKey(config);
    // Options that spell out the default values end up here and share the default generator with
    // calls that give no options, instead of taking one of the places in recent_.
    if (key == defaultKey_) {
      Default();
      return default_;
    }
    // The list runs from the most to the least recently used. A hit moves to the front: with A, B,
    // C in the list, a call for C leaves C, A, B. With at most eight entries a linear search will
    // do.
    for (size_t i = 0; i < recent_.size(); ++i) {
      if (recent_[i].first == key) {
        // Moved out before the erase, which shifts the later entries down and would leave nothing
        // to insert.
        auto found = std::move(recent_[i]);
        recent_.erase(recent_.begin() + static_cast<std::ptrdiff_t>(i));
        recent_.insert(recent_.begin(), std::move(found));
        return recent_.front().second;
      }
    }
    // Made before anything is evicted, so a configuration that the library refuses raises an
    // exception and leaves the list as it was.
    auto g = newGenerator(config, defaults::kCacheSize);
    // The last entry is the one unused for longest. Dropping it releases only the list's share, so
    // a render that still holds the generator can finish.
    if (recent_.size() == kSharedGenerators) recent_.pop_back();
    recent_.insert(recent_.begin(), {std::move(key), g});
    return g;
  }

 private:
  std::string defaultKey_ = ConfigKey(DefaultConfig());
  std::shared_ptr<const Generator> default_;
  std::vector<std::pair<std::string, std::shared_ptr<const Generator>>> recent_;
};

SharedGenerators& shared() {
  // Made at the first call, as its constructor already works out the key of the default
  // configuration.
  static SharedGenerators generators;
  return generators;
}

// A Generator as Python holds it.
struct GeneratorObject {
  std::shared_ptr<const Generator> generator;
  // Kept beside the generator for the `options` property and for repr, which compare or list the
  // values that were set.
  Config config;
  int64_t cacheSize = 0;
};

// ---- Arguments of the rendering functions ----

// One rendering function: its name, the name of the argument after value and size (nullptr
// when it has none), whether it takes options, and what it renders.
struct Signature {
  const char* name;
  const char* extra;
  bool options;
  Request request;
};

// The pointers are borrowed from the caller's argument array, which keeps the objects alive during
// the call, so nothing here is released. Null means that the argument was not given, which is
// different from a Python None.
struct Arguments {
  PyObject* value = nullptr;
  PyObject* size = nullptr;
  PyObject* extra = nullptr;
  std::optional<Config> config;  // only when an option was given
};

[[noreturn]] void tooManyPositional(const Signature& s, Py_ssize_t nargs) {
  const int most = s.extra ? 3 : 2;
  throw py::type_error(std::string(s.name) + "() takes from 1 to " + std::to_string(most) +
                       " positional arguments but " + std::to_string(nargs) + " were given");
}

// A filled slot means that the argument came before, by position or by keyword: svg("a",
// value="b") fails here, since "a" already took the slot of `value`.
void assign(PyObject*& slot, PyObject* value, const Signature& s, const char* argName) {
  if (slot != nullptr) {
    throw py::type_error(std::string(s.name) + "() got multiple values for argument '" + argName +
                         "'");
  }
  slot = value;
}

// Reads a vectorcall's arguments as Python would for `name(value, size=..., extra=...,
// **options)`.
Arguments readArguments(const Signature& s, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  Arguments a;
  const Py_ssize_t most = s.extra ? 3 : 2;
  // Must come before the slots are filled: for a function without an extra argument, a third
  // positional value would otherwise land in a.extra.
  if (nargs > most) tooManyPositional(s, nargs);
  if (nargs > 0) a.value = args[0];
  if (nargs > 1) a.size = args[1];
  if (nargs > 2) a.extra = args[2];
  const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t i = 0; i < nkw; ++i) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, i);
    // A vectorcall puts the values of the keywords right after the positional ones. For svg("a",
    // 64, background_color="#ffffff"), nargs is 2 and kwnames holds one name, whose value is
    // args[2].
    PyObject* value = args[nargs + i];
    Py_ssize_t n = 0;
    const char* k = PyUnicode_AsUTF8AndSize(key, &n);
    if (k == nullptr) throw py::error_already_set();
    const std::string_view name(k, static_cast<size_t>(n));
    if (name == "value") {
      assign(a.value, value, s, "value");
    } else if (name == "size") {
      assign(a.size, value, s, "size");
    } else if (s.extra != nullptr && name == s.extra) {
      assign(a.extra, value, s, s.extra);
    } else if (s.options) {
      // Starts from the defaults at the first option, and later options change the same copy.
      // Without options `config` stays empty, which lets callModule go straight to the default
      // generator without computing a key.
      if (!a.config) a.config = DefaultConfig();
      SetOption(*a.config, key, value, s.name);
    } else {
      throw py::type_error(std::string(s.name) + "() got an unexpected keyword argument '" +
                           std::string(name) + "'");
    }
  }
  // Only a missing argument is caught here. An explicit None is not null and is refused later by
  // ToInput, with a message about its type.
  if (a.value == nullptr) {
    throw py::type_error(std::string(s.name) + "() missing required argument 'value'");
  }
  return a;
}

int64_t sizeOf(const Arguments& a) {
  // The default stands in only for a missing size; size=None reaches ToInt64 and raises TypeError.
  return a.size ? ToInt64(a.size, {"size"}) : kDefaultSize;
}

// Runs a vectorcall body, turning a C++ exception into the pending Python one.
template <class F>
PyObject* guarded(F&& body) {
  try {
    // CPython calls these functions directly, without pybind11's dispatcher, so no C++ exception
    // may get out. On success the caller receives the new reference that release() gives up; on
    // failure it gets null with a Python error pending, as the C API requires.
    return body().release().ptr();
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const py::builtin_exception& e) {
    e.set_error();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    // The handler for std::exception must stay last, since the exceptions handled above derive
    // from it and would otherwise all turn into RuntimeError.
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return nullptr;
}

// The module's functions: the shared generator of the options given.
PyObject* callModule(const Signature& s, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  return guarded([&] {
    // The vectorcall protocol may keep a flag in the top bit of the count; the macro masks it out.
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    Arguments a = readArguments(s, args, nargs, kwnames);
    // A view into the Python object, not a copy. It stays valid through the render because the
    // caller holds the argument until this function returns.
    const std::string_view input = ToInput(a.value);
    const int64_t size = sizeOf(a);
    // A copy, since ReadExtra writes the quality or format into it and the Signature is shared by
    // all calls. a.extra is null when the argument was not given.
    Request request = s.request;
    ReadExtra(request, a.extra);
    if (!a.config) return Render(shared().Default(), input, size, request);
    // This local pointer must live until Render returns: another thread may push the generator out
    // of the shared list in the meantime, and this would then be the last owner.
    const std::shared_ptr<const Generator> g = shared().For(*a.config);
    return Render(*g, input, size, request);
  });
}

// The classes' types, set when the module is made.
PyTypeObject* generatorType = nullptr;
// objectOf compares against these two pointers, so the module's initialisation has to set them
// before Python code can use the classes.
PyTypeObject* iconType = nullptr;

// The C++ object of a Generator or an Icon. Read from pybind11's instance directly, as py::cast's
// look-up of the type by name took about a tenth of an SVG call; and checked, since
// `Generator.__new__(Generator)` makes an instance whose object was never constructed.
template <class T>
const T& objectOf(py::handle self, PyTypeObject* type, const char* name) {
  // An exact comparison is enough because a final class has no subclasses. It has to come before
  // the cast below, which would read the memory of any other object as a pybind11 instance.
  if (Py_TYPE(self.ptr()) != type) {  // the classes are final
    throw py::type_error(std::string("expected a quiltmark.") + name + ", not " +
                         Py_TYPE(self.ptr())->tp_name);
  }
  // Called without a type, this gives the instance's first C++ object, which is the only one, as
  // neither class is bound with a base.
  const py::detail::value_and_holder v =
      reinterpret_cast<py::detail::instance*>(self.ptr())->get_value_and_holder();
  // The holder is constructed only once __init__ has succeeded. Without this check, a method
  // called on a bare `__new__` result would follow a pointer to an object that does not exist.
  if (!v.holder_constructed())
    throw py::type_error(std::string(name) + ".__init__() was not called");
  return *v.value_ptr<T>();
}

const GeneratorObject& generatorOf(py::handle self) {
  return objectOf<GeneratorObject>(self, generatorType, "Generator");
}
const Icon& iconOf(py::handle self) {
  return objectOf<Icon>(self, iconType, "Icon");
}

// Generator's rendering methods: its own generator, and no options.
PyObject* callMethod(const Signature& s, PyObject* self, PyObject* const* args, size_t nargsf,
                     PyObject* kwnames) {
  return guarded([&] {
    // Checked before the arguments are read, so a wrong `self` is reported first. The reference
    // stays good during the render, as the caller holds `self`, which owns the generator.
    const GeneratorObject& g = generatorOf(self);
    // The method signatures have `options` false, so an option passed to a method is an unexpected
    // keyword and raises TypeError; a generator's configuration is fixed when it is made.
    Arguments a = readArguments(s, args, PyVectorcall_NARGS(nargsf), kwnames);
    const std::string_view input = ToInput(a.value);
    const int64_t size = sizeOf(a);
    Request request = s.request;
    ReadExtra(request, a.extra);
    return Render(*g.generator, input, size, request);
  });
}

// The third field separates the two groups: the module's functions accept options, Generator's
// methods do not. The second must match the keyword in the docstring, as readArguments compares
// against it and puts it in error messages.
const Signature kModuleSVG{"svg", nullptr, true, {Format::SVG}};
const Signature kModulePNG{"png", nullptr, true, {Format::PNG}};
const Signature kModuleWebP{"webp", "quality", true, {Format::WebP}};
const Signature kModuleDataURI{"data_uri", "format", true, {Format::DataURI}};
const Signature kMethodSVG{"svg", nullptr, false, {Format::SVG}};
const Signature kMethodPNG{"png", nullptr, false, {Format::PNG}};
const Signature kMethodWebP{"webp", "quality", false, {Format::WebP}};
const Signature kMethodDataURI{"data_uri", "format", false, {Format::DataURI}};
const Signature kMethodIcon{"icon", nullptr, false, {Format::SVG}};

// Each Python function needs a C function of its own, since a method table holds a bare function
// pointer with no place for a Signature. The module object passed as the first argument is not
// needed.
PyObject* moduleSVG(PyObject*, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  return callModule(kModuleSVG, args, nargsf, kwnames);
}
PyObject* modulePNG(PyObject*, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  return callModule(kModulePNG, args, nargsf, kwnames);
}
PyObject* moduleWebP(PyObject*, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  return callModule(kModuleWebP, args, nargsf, kwnames);
}
PyObject* moduleDataURI(PyObject*, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  return callModule(kModuleDataURI, args, nargsf, kwnames);
}
PyObject* methodSVG(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  return callMethod(kMethodSVG, self, args, nargsf, kwnames);
}
PyObject* methodPNG(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  return callMethod(kMethodPNG, self, args, nargsf, kwnames);
}
PyObject* methodWebP(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  return callMethod(kMethodWebP, self, args, nargsf, kwnames);
}
PyObject* methodDataURI(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  return callMethod(kMethodDataURI, self, args, nargsf, kwnames);
}
PyObject* methodIcon(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  return guarded([&] {
    const GeneratorObject& g = generatorOf(self);
    Arguments a = readArguments(kMethodIcon, args, PyVectorcall_NARGS(nargsf), kwnames);
    const std::string_view input = ToInput(a.value);
    // Doesn't go through Render: the generated Icon is moved into a new Python object, and its own
    // methods render it later. The cast needs Icon to be registered with pybind11, which the
    // module's initialisation does.
    return py::cast(GenerateIcon(*g.generator, input, sizeOf(a)));
  });
}

// ---- Docstrings ----

// What every rendering function says of its first two arguments and of errors.
#define QM_VALUE_AND_SIZE                                                                  \
  "value: the text the icon is made of, a str (hashed as UTF-8) or bytes (as they are).\n" \
  "size: the icon's width and height in pixels (default " QM_TEXT(QM_DEFAULT_SIZE) ").\n"
#define QM_RAISES                                                                                \
  "Raises TypeError or ValueError for an argument of the wrong type or NaN, and a subclass of\n" \
  "QuiltmarkError for what the library refuses (see quiltmark.QuiltmarkError).\n"
#define QM_OPTIONS "options: any of the keyword options of Generator (see the module's help).\n"

// The first line up to "--" and the blank line follow CPython's convention for built-in functions:
// it is cut from __doc__ and served as __text_signature__, which inspect.signature and help()
// read. It is not checked against readArguments, so a change to the parameters must be made in
// both places.
constexpr const char* kSVGDoc =
    "svg(value, size=" QM_TEXT(QM_DEFAULT_SIZE) ", **options)\n--\n\n"
    "The icon of `value` as an SVG document.\n\n" QM_VALUE_AND_SIZE QM_OPTIONS QM_RAISES;
constexpr const char* kPNGDoc =
    "png(value, size=" QM_TEXT(QM_DEFAULT_SIZE) ", **options)\n--\n\n"
    "The icon of `value` as a PNG file.\n\n" QM_VALUE_AND_SIZE QM_OPTIONS QM_RAISES;
constexpr const char* kWebPDoc =
    "webp(value, size=" QM_TEXT(QM_DEFAULT_SIZE) ", quality=None, **options)\n--\n\n"
    "The icon of `value` as a WebP file.\n\n" QM_VALUE_AND_SIZE
    "quality: None for a lossless file, which decodes to exactly the PNG file's pixels; 1 to 100\n"
    "    for a smaller lossy one, whose pixels are not promised.\n" QM_OPTIONS QM_RAISES;
constexpr const char* kDataURIDoc =
    "data_uri(value, size=" QM_TEXT(QM_DEFAULT_SIZE) ", format='svg', **options)\n--\n\n"
    "The icon of `value` as a data URI (data:image/svg+xml;base64,...), for an <img src>.\n\n" QM_VALUE_AND_SIZE
    "format: 'svg', 'png' or 'webp' (lossless).\n" QM_OPTIONS QM_RAISES;
// $self marks the bound argument, which inspect.signature leaves out for a method called on an
// instance.
constexpr const char* kMethodSVGDoc =
    "svg($self, value, size=" QM_TEXT(QM_DEFAULT_SIZE) ")\n--\n\n"
    "The icon of `value` as an SVG document, with this generator's options.\n\n" QM_VALUE_AND_SIZE
        QM_RAISES;
constexpr const char* kMethodPNGDoc =
    "png($self, value, size=" QM_TEXT(QM_DEFAULT_SIZE) ")\n--\n\n"
    "The icon of `value` as a PNG file, with this generator's options.\n\n" QM_VALUE_AND_SIZE
        QM_RAISES;
constexpr const char* kMethodWebPDoc =
    "webp($self, value, size=" QM_TEXT(QM_DEFAULT_SIZE) ", quality=None)\n--\n\n"
    "The icon of `value` as a WebP file, with this generator's options: lossless without a\n"
    "quality, lossy with one of 1 to 100.\n\n" QM_VALUE_AND_SIZE QM_RAISES;
constexpr const char* kMethodDataURIDoc =
    "data_uri($self, value, size=" QM_TEXT(QM_DEFAULT_SIZE) ", format='svg')\n--\n\n"
    "The icon of `value` as a data URI of format 'svg', 'png' or 'webp'.\n\n" QM_VALUE_AND_SIZE
        QM_RAISES;
constexpr const char* kMethodIconDoc =
    "icon($self, value, size=" QM_TEXT(QM_DEFAULT_SIZE) ")\n--\n\n"
    "The icon of `value` as an Icon, to render in several formats from one generation.\n\n" QM_VALUE_AND_SIZE
        QM_RAISES;

PyMethodDef vectorcall(const char* name, void* function, const char* doc) {
  // These flags make CPython pass self, an argument array, a count and the keyword names, so only
  // functions with those four parameters may go in the tables. The cast hides their type from the
  // compiler, which can't catch a mismatch.
  return PyMethodDef{name, reinterpret_cast<PyCFunction>(function), METH_FASTCALL | METH_KEYWORDS,
                     doc};
}

// Method tables must outlive the module.
PyMethodDef moduleFunctions[] = {
    vectorcall("svg", reinterpret_cast<void*>(moduleSVG), kSVGDoc),
    vectorcall("png", reinterpret_cast<void*>(modulePNG), kPNGDoc),
    vectorcall("webp", reinterpret_cast<void*>(moduleWebP), kWebPDoc),
    vectorcall("data_uri", reinterpret_cast<void*>(moduleDataURI), kDataURIDoc),
    {nullptr, nullptr, 0, nullptr},
};
// Needs no null entry at the end, unlike the table above: addMethods is given the count, while
// PyModule_AddFunctions reads until it meets a null name.
PyMethodDef generatorMethods[] = {
    vectorcall("svg", reinterpret_cast<void*>(methodSVG), kMethodSVGDoc),
    vectorcall("png", reinterpret_cast<void*>(methodPNG), kMethodPNGDoc),
    vectorcall("webp", reinterpret_cast<void*>(methodWebP), kMethodWebPDoc),
    vectorcall("data_uri", reinterpret_cast<void*>(methodDataURI), kMethodDataURIDoc),
    vectorcall("icon", reinterpret_cast<void*>(methodIcon), kMethodIconDoc),
};

// Built at run time because the list of options comes from OptionsHelp(). The first line is a
// signature in the same form as in the constants above.
std::string generatorDoc() {
  return "Generator(cache_size=" + std::to_string(defaults::kCacheSize) +
         ", **options)\n--\n\n"
         "Makes icons with one configuration, keeping the last `cache_size` icons it made (hits\n"
         "and misses in cache_metrics()). Share one between threads: it is safe, and renders\n"
         "run in parallel, without the GIL.\n\n"
         "Keyword options, with their defaults:\n" +
         OptionsHelp();
}

std::string moduleDoc() {
  return "Deterministic identicons from any string, as SVG, PNG or WebP: the same value and\n"
         "options give the same bytes as the quiltmark library and tool.\n\n"
         "    import quiltmark\n"
         "    svg = quiltmark.svg('alice@example.com', 64)\n"
         "    png = quiltmark.png('alice@example.com', 128, background_color='#ffffff')\n\n"
         "The functions svg, png, webp and data_uri share a generator for each configuration\n"
         "(the few used last); a Generator holds its own. Keyword options, with their defaults:\n" +
         OptionsHelp() +
         "\nErrors of the library are QuiltmarkError subclasses, one per kind, with the kind's\n"
         "fields; arguments of the wrong type or NaN raise TypeError or ValueError.\n";
}

// Shows cache_size in every case but an option only when its value differs from the default, so a
// generator made without options prints just its cache_size.
std::string repr(const GeneratorObject& g) {
  const Config defaults = DefaultConfig();
  std::string out = "quiltmark.Generator(cache_size=" + std::to_string(g.cacheSize);
  for (const Option& o : Options()) {
    const py::object value = o.get(g.config);
    // Compares with Python's ==, on the Python values that the option's getter gives, so options
    // of different types need no comparison of their own.
    if (value.equal(o.get(defaults))) continue;
    out.append(", ").append(o.name).append("=").append(py::repr(value).cast<std::string>());
  }
  return out + ")";
}

// Adds the functions to the finished class as method descriptors, the kind that built-in types
// have. A descriptor keeps the pointer &defs[i] and not a copy, so the array must live as long as
// the class.
void addMethods(py::handle cls, PyMethodDef* defs, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    PyObject* descr = PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cls.ptr()), &defs[i]);
    if (descr == nullptr) throw py::error_already_set();
    const int rc = PyObject_SetAttrString(cls.ptr(), defs[i].ml_name, descr);
    // Setting the attribute takes a reference of its own, so this one is dropped before the result
    // is checked, on success and failure alike.
    Py_DECREF(descr);
    if (rc != 0) throw py::error_already_set();
  }
}

}  // namespace
}  // namespace quiltmark::python

// The name must match the file name of the extension, as Python looks for a PyInit_ function named
// after it. An exception thrown in this body makes the import fail.
PYBIND11_MODULE(_quiltmark, m) {
  namespace py = pybind11;
  using namespace quiltmark;
  using namespace quiltmark::python;

  // Comes first, so that anything below can already raise a library error as its own class. It
  // imports quiltmark._errors, so that module must not need this one while it is being imported
  // itself.
  LoadErrorClasses();
  m.doc() = moduleDoc();
  m.attr("__version__") = Version();
  m.attr("DEFAULT_SIZE") = kDefaultSize;
  if (PyModule_AddFunctions(m.ptr(), moduleFunctions) != 0) throw py::error_already_set();

  m.def(
      "default_options", [] { return OptionsDict(DefaultConfig()); },
      "The keyword options with their default values, as a dict.");
  m.def(
      "encoder_version",
      [](const std::string& format) { return std::string(EncoderVersion(format)); },
      py::arg("format"),
      "The writer of `format` ('svg', 'png' or 'webp') and the version of the bytes it writes,\n"
      "such as 'quiltmark-png/1 libpng/1.6.39'; empty for another format. With the major\n"
      "version, the value and the options it names an output's bytes, as a cache key must.");
  m.def(
      "sign_url",
      [](py::handle url, py::handle keyId, py::handle secret, py::handle expires) {
        // The secret may be a str or bytes, hence ToInput; its view is copied into a string that
        // the key owns. The key id and the URL go through ToText, where None becomes the empty
        // text and is left for the library to judge.
        const SigningKey key{ToText(keyId.ptr(), {"key_id"}),
                             std::string(ToInput(secret.ptr(), {"secret"}))};
        // Stays empty when no time is given, so expires=0 still reaches the library as a time and
        // is not taken for "none".
        std::optional<int64_t> exp;
        if (!expires.is_none()) exp = ToInt64(expires.ptr(), {"expires"});
        auto signed_ = SignURL(ToText(url.ptr(), {"url"}), key, exp);
        if (!signed_) Raise(signed_.error());
        return FromLibraryText(*signed_);
      },
      py::arg("url"), py::arg("key_id"), py::arg("secret"), py::kw_only(),
      py::arg("expires") = py::none(),
      "`url` signed for `quiltmark serve --signing-keys` with the key `key_id`:`secret` (a str,\n"
      "as UTF-8, or bytes), as `quiltmark sign` signs it: a path ('/v1/alice.svg?size=64') or an\n"
      "absolute URL, whose scheme and host are kept and not signed, with `sig` (and `exp`, the\n"
      "Unix time `expires`, when given) added to its query. A fragment, a broken escape, no\n"
      "path, a bad key id, a secret shorter than 32 bytes or a negative `expires` raise\n"
      "InvalidInputError.");
  // Uses pybind11's own dispatcher, which translates the error_already_set that RaiseSample
  // throws, so no guard is needed here.
  m.def("_raise_sample_error", &RaiseSample, py::arg("kind"),
        "Raises the exception of a sample library error of `kind`; for the tests.");

  py::class_<GeneratorObject> generator(m, "Generator", generatorDoc().c_str(), py::is_final());
  generator
      .def(py::init([](py::object cacheSize, py::kwargs kwargs) {
             GeneratorObject g;
             g.cacheSize = ToInt64(cacheSize.ptr(), {"cache_size"});
             g.config = DefaultConfig();
             // pybind11 has already taken out cache_size, so what is left are options, and
             // SetOption is given the name "Generator" as it is given the function's name
             // elsewhere.
             for (auto item : kwargs) {
               SetOption(g.config, item.first.ptr(), item.second.ptr(), "Generator");
             }
             // Comes after all options are set, so the library judges the finished configuration.
             // If it refuses, the exception leaves the Python instance without a C++ object, and
             // objectOf turns away any later use of it.
             g.generator = newGenerator(g.config, g.cacheSize);
             return g;
           }),
           py::arg("cache_size") = defaults::kCacheSize)
      .def_property_readonly(
          "cache_size", [](py::handle self) { return generatorOf(self).cacheSize; },
          "How many icons the generator keeps.")
      .def_property_readonly(
          "options", [](py::handle self) { return OptionsDict(generatorOf(self).config); },
          "Every keyword option's value for this generator, as a dict.")
      .def(
          "cache_metrics",
          [](py::handle self) {
            const auto [hits, misses] = generatorOf(self).generator->GetCacheMetrics();
            return py::make_tuple(hits, misses);
          },
          "The cache's (hits, misses) so far.")
      .def("__repr__", [](py::handle self) { return repr(generatorOf(self)); });
  // Run once the class exists, since the rendering methods bypass pybind11 and need its type
  // object to attach to.
  addMethods(generator, generatorMethods, std::size(generatorMethods));
  generatorType = reinterpret_cast<PyTypeObject*>(generator.ptr());

  py::class_<Icon> icon(
      m, "Icon", py::is_final(),
      "One icon as a generator made it, to render in any format, from any thread.\n"
      "Icon() is an icon without a model: rendering it raises InvalidIconError.");
  // Set before the module can be used; until then iconOf would refuse every object.
  iconType = reinterpret_cast<PyTypeObject*>(icon.ptr());
  icon.def(py::init<>())
      .def(
          "svg", [](py::handle self) { return RenderIcon(iconOf(self), {Format::SVG}); },
          "The SVG document.")
      .def(
          "png", [](py::handle self) { return RenderIcon(iconOf(self), {Format::PNG}); },
          "The PNG file.")
      .def(
          "webp",
          [](py::handle self, py::object quality) {
            Request r{Format::WebP};
            // Here a missing quality arrives as None from the declared default, while the
            // vectorcall functions pass null, so ReadExtra has to accept both.
            ReadExtra(r, quality.ptr());
            return RenderIcon(iconOf(self), r);
          },
          py::arg("quality") = py::none(),
          "The WebP file: lossless without a quality, lossy with one of 1 to 100.")
      .def(
          "data_uri",
          [](py::handle self, py::object format) {
            Request r{Format::DataURI};
            ReadExtra(r, format.ptr());
            return RenderIcon(iconOf(self), r);
          },
          py::arg("format") = "svg", "The output of format 'svg', 'png' or 'webp' as a data URI.")
      .def_property_readonly(
          "hash", [](py::handle self) { return FromLibraryText(iconOf(self).Hash()); },
          "The SHA-1 of the value, as 40 lower-case hexadecimal digits ('' without a model).")
      .def_property_readonly(
          "size", [](py::handle self) { return iconOf(self).Size(); },
          "The size in pixels (0 without a model).")
      .def("__repr__", [](py::handle self) {
        const Icon& i = iconOf(self);
        // An empty hash marks an icon without a model, which is shown as the call that makes one.
        // Any other is shown in angle brackets, as no constructor call could rebuild it.
        if (i.Hash().empty()) return std::string("quiltmark.Icon()");
        return "<quiltmark.Icon " + i.Hash() + " size=" + std::to_string(i.Size()) + ">";
      });
}
