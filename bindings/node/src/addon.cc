// The native half of the Node.js binding: a Generator class over quiltmark::Generator, whose
// calls render at once or as tasks on libuv's pool. index.js checks every argument before it
// calls in here, so this file trusts their types and leaves every range to the library.
#include <napi.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "errors.hpp"
#include "quiltmark/defaults.hpp"
#include "quiltmark/generator.hpp"
#include "quiltmark/signing.hpp"
#include "quiltmark/version.hpp"
#include "render.hpp"
#include "settings.hpp"

namespace quiltmark::node {
namespace {

// What one instance of the addon keeps: each main thread and worker thread that loads it has
// its own, as Node-API requires of an addon loaded more than once.
struct AddonData {
  Napi::FunctionReference makeError;
};

AddonData& data(Napi::Env env) {
  return *env.GetInstanceData<AddonData>();
}

[[noreturn]] void throwLibraryError(Napi::Env env, const Error& error) {
  throw Napi::Error(env, ErrorToJs(env, data(env).makeError.Value(), error));
}

// A UTF-8 string too long for the limit, refused as the library would refuse it, before the
// copy: a string of hundreds of megabytes is never copied only to be turned down.
Error inputTooLong(int64_t limit, size_t length) {
  return NewErrValueTooLarge("InputLength", limit, static_cast<int64_t>(length));
}

// The bytes of a value: a string as UTF-8 (index.js has refused lone surrogates), or the bytes
// of a Uint8Array as they are. A string is copied into `scratch`; a Uint8Array is viewed.
std::string_view valueBytes(Napi::Env env, const Napi::Value& v, int64_t limit,
                            std::string& scratch) {
  if (v.IsTypedArray()) {
    const auto bytes = v.As<Napi::Uint8Array>();
    return {reinterpret_cast<const char*>(bytes.Data()), bytes.ByteLength()};
  }
  // Most values fit the scratch at once, so one call copies them; V8 stops short of a whole
  // character, so only a result that ends within 3 bytes of the room may have been cut.
  if (scratch.size() < 256) scratch.resize(256);
  size_t n = 0;
  NAPI_THROW_IF_FAILED(env,
                       napi_get_value_string_utf8(env, v, scratch.data(), scratch.size() + 1, &n),
                       std::string_view());
  if (n + 3 < scratch.size()) return {scratch.data(), n};
  NAPI_THROW_IF_FAILED(env, napi_get_value_string_utf8(env, v, nullptr, 0, &n), std::string_view());
  if (limit != -1 && static_cast<int64_t>(n) > limit)
    throwLibraryError(env, inputTooLong(limit, n));
  scratch.resize(n);
  NAPI_THROW_IF_FAILED(env,
                       napi_get_value_string_utf8(env, v, scratch.data(), scratch.size() + 1, &n),
                       std::string_view());
  return {scratch.data(), n};
}

Napi::Value textToJs(Napi::Env env, const std::string& text) {
  // Our SVG documents and data URIs are ASCII: V8 takes those as one-byte text, without the
  // decoding that a UTF-8 string costs.
  unsigned char seen = 0;
  for (const char c : text) seen |= static_cast<unsigned char>(c);  // vectorises, unlike a search
  const bool ascii = seen < 0x80;
  napi_value out = nullptr;
  const napi_status st = ascii ? napi_create_string_latin1(env, text.data(), text.size(), &out)
                               : napi_create_string_utf8(env, text.data(), text.size(), &out);
  NAPI_THROW_IF_FAILED(env, st, Napi::Value());
  return {env, out};
}

Napi::Value renderedToJs(Napi::Env env, const Rendered& r) {
  if (const auto* text = std::get_if<std::string>(&r)) return textToJs(env, *text);
  const auto& bytes = std::get<std::vector<uint8_t>>(r);
  return Napi::Buffer<uint8_t>::Copy(env, bytes.data(), bytes.size());
}

Request requestOf(Output output, const Napi::Value& extra) {
  Request r;
  r.output = output;
  if (output == Output::WebP && extra.IsNumber()) {
    r.quality = extra.As<Napi::Number>().Int32Value();
  } else if (output == Output::DataURI) {
    r.uriFormat = extra.As<Napi::String>().Utf8Value();
  }
  return r;
}

// A render on libuv's pool. It owns a copy of the value and a share of the generator, so
// neither the JavaScript objects nor their collection matter while it runs; the result turns
// into JavaScript values only back on the main thread.
class RenderTask : public Napi::AsyncWorker {
 public:
  RenderTask(Napi::Env env, std::shared_ptr<const Generator> generator, std::string value,
             int64_t size, Request request, std::shared_ptr<std::atomic<bool>> canceled)
      : Napi::AsyncWorker(env, "quiltmark.render"),
        deferred_(Napi::Promise::Deferred::New(env)),
        generator_(std::move(generator)),
        value_(std::move(value)),
        size_(size),
        request_(std::move(request)),
        canceled_(std::move(canceled)) {}

  Napi::Promise Promise() const { return deferred_.Promise(); }

 protected:
  void Execute() override {
    Context ctx = Context::Background();
    if (canceled_) {
      ctx = Context::WithStopCondition(ctx, [flag = canceled_] { return flag->load(); });
    }
    result_ = Render(*generator_, ctx, value_, size_, request_);
  }

  void OnOK() override {
    const Napi::Env env = Env();
    // A worker thread that is being terminated can no longer run JavaScript: its calls fail,
    // and no one is left to tell of the result.
    try {
      Napi::HandleScope scope(env);
      if (!result_) {
        deferred_.Reject(Napi::Error::New(env, "quiltmark: the task did not run").Value());
      } else if (*result_) {
        deferred_.Resolve(renderedToJs(env, **result_));
      } else {
        deferred_.Reject(ErrorToJs(env, data(env).makeError.Value(), result_->error()));
      }
    } catch (const Napi::Error&) {
    }
  }

  void OnError(const Napi::Error& e) override {
    try {
      deferred_.Reject(e.Value());
    } catch (const Napi::Error&) {
    }
  }

 private:
  Napi::Promise::Deferred deferred_;
  std::shared_ptr<const Generator> generator_;
  std::string value_;
  int64_t size_;
  Request request_;
  std::shared_ptr<std::atomic<bool>> canceled_;
  std::optional<Result<Rendered>> result_;
};

class NativeGenerator : public Napi::ObjectWrap<NativeGenerator> {
 public:
  static Napi::Function Define(Napi::Env env) {
    return DefineClass(env, "NativeGenerator",
                       {
                           InstanceMethod<&NativeGenerator::render<Output::SVG>>("svg"),
                           InstanceMethod<&NativeGenerator::render<Output::PNG>>("png"),
                           InstanceMethod<&NativeGenerator::render<Output::WebP>>("webp"),
                           InstanceMethod<&NativeGenerator::render<Output::DataURI>>("dataUri"),
                           InstanceMethod<&NativeGenerator::renderAsync>("renderAsync"),
                           InstanceMethod<&NativeGenerator::cacheMetrics>("cacheMetrics"),
                       });
  }

  // new NativeGenerator(values, cacheSize): values as settings.hpp orders them.
  explicit NativeGenerator(const Napi::CallbackInfo& info)
      : Napi::ObjectWrap<NativeGenerator>(info) {
    const Napi::Env env = info.Env();
    const Config config = ConfigFromJs(info[0].As<Napi::Array>());
    auto made = NewGeneratorWithConfig(config, info[1].As<Napi::Number>().Int64Value());
    if (!made) {
      // A setting out of its range is a plain error of Config::Validate: an argument error
      // to JavaScript. A kind (a bad colour, a bad cache size) keeps its class.
      const Error& e = made.error();
      bool kinded = false;
      for (const Error* c = &e; c != nullptr; c = c->Unwrap()) {
        kinded |= !std::holds_alternative<std::monostate>(c->Kind());
      }
      if (!kinded) {
        auto range = Napi::RangeError::New(env, e.Message());
        range.Set("code", Napi::String::New(env, "ERR_OUT_OF_RANGE"));
        throw range;
      }
      throwLibraryError(env, e);
    }
    limit_ = InputLengthLimit(config);
    generator_ = std::make_shared<const Generator>(std::move(*made));
  }

 private:
  // svg(value, size), png(value, size), webp(value, size, quality?), dataUri(value, size, format)
  template <Output output>
  Napi::Value render(const Napi::CallbackInfo& info) {
    const Napi::Env env = info.Env();
    thread_local std::string scratch;
    const std::string_view value = valueBytes(env, info[0], limit_, scratch);
    const int64_t size = info[1].As<Napi::Number>().Int64Value();
    auto r = Render(*generator_, Context::Background(), value, size, requestOf(output, info[2]));
    if (!r) throwLibraryError(env, r.error());
    return renderedToJs(env, *r);
  }

  // renderAsync(output, value, size, extra, cancel): with cancel 0 a promise; with 1 (or 2,
  // already cancelled: set before the task can start) [promise, cancel], where calling
  // cancel() makes a task that has not finished its model fail with ErrCanceled.
  Napi::Value renderAsync(const Napi::CallbackInfo& info) {
    const Napi::Env env = info.Env();
    const auto output = static_cast<Output>(info[0].As<Napi::Number>().Int32Value());
    std::string owned;
    const std::string_view value = valueBytes(env, info[1], limit_, owned);
    if (value.data() == owned.data()) {
      owned.resize(value.size());
    } else {
      owned.assign(value);  // a Uint8Array's bytes, which JavaScript may change meanwhile
    }
    const int64_t size = info[2].As<Napi::Number>().Int64Value();
    std::shared_ptr<std::atomic<bool>> canceled;
    const int32_t cancel = info[4].As<Napi::Number>().Int32Value();
    if (cancel != 0) canceled = std::make_shared<std::atomic<bool>>(cancel == 2);
    auto* task = new RenderTask(env, generator_, std::move(owned), size, requestOf(output, info[3]),
                                canceled);
    const Napi::Promise promise = task->Promise();
    task->Queue();
    if (!canceled) return promise;
    auto pair = Napi::Array::New(env, 2);
    pair.Set(0u, promise);
    pair.Set(1u, Napi::Function::New(
                     env, [canceled](const Napi::CallbackInfo&) { canceled->store(true); }));
    return pair;
  }

  Napi::Value cacheMetrics(const Napi::CallbackInfo& info) {
    const auto [hits, misses] = generator_->GetCacheMetrics();
    auto out = Napi::Object::New(info.Env());
    out.Set("hits", Napi::Number::New(info.Env(), static_cast<double>(hits)));
    out.Set("misses", Napi::Number::New(info.Env(), static_cast<double>(misses)));
    return out;
  }

  std::shared_ptr<const Generator> generator_;
  int64_t limit_ = -1;
};

// setErrorFactory(makeError): lib/errors.js hands over its constructor of error objects.
Napi::Value setErrorFactory(const Napi::CallbackInfo& info) {
  data(info.Env()).makeError = Napi::Persistent(info[0].As<Napi::Function>());
  return info.Env().Undefined();
}

Napi::Value encoderVersion(const Napi::CallbackInfo& info) {
  const std::string format = info[0].As<Napi::String>().Utf8Value();
  const std::string_view v = EncoderVersion(format);
  return Napi::String::New(info.Env(), v.data(), v.size());
}

// signUrl(url, keyId, secret, expires): strings checked by index.js, the secret a string or a
// Uint8Array, expires a safe integer or undefined.
Napi::Value signUrl(const Napi::CallbackInfo& info) {
  const Napi::Env env = info.Env();
  SigningKey key{info[1].As<Napi::String>().Utf8Value(), {}};
  if (info[2].IsTypedArray()) {
    const auto bytes = info[2].As<Napi::Uint8Array>();
    key.Secret.assign(reinterpret_cast<const char*>(bytes.Data()), bytes.ByteLength());
  } else {
    key.Secret = info[2].As<Napi::String>().Utf8Value();
  }
  std::optional<int64_t> expires;
  if (info[3].IsNumber()) expires = info[3].As<Napi::Number>().Int64Value();
  auto signedUrl = SignURL(info[0].As<Napi::String>().Utf8Value(), key, expires);
  if (!signedUrl) throwLibraryError(env, signedUrl.error());
  return Napi::String::New(env, *signedUrl);
}

Napi::Value sampleError(const Napi::CallbackInfo& info) {
  const auto e = SampleError(info[0].As<Napi::String>().Utf8Value());
  if (!e) return info.Env().Undefined();
  return ErrorToJs(info.Env(), data(info.Env()).makeError.Value(), *e);
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  env.SetInstanceData(new AddonData());
  exports.Set("NativeGenerator", NativeGenerator::Define(env));
  exports.Set("settings", SettingsToJs(env));
  exports.Set("defaultCacheSize", Napi::Number::New(env, defaults::kCacheSize));
  exports.Set("version", Napi::String::New(env, Version()));
  exports.Set("encoderVersion", Napi::Function::New(env, encoderVersion));
  exports.Set("setErrorFactory", Napi::Function::New(env, setErrorFactory));
  exports.Set("sampleError", Napi::Function::New(env, sampleError));
  exports.Set("signUrl", Napi::Function::New(env, signUrl));
  return exports;
}

}  // namespace
}  // namespace quiltmark::node

namespace {
Napi::Object InitQuiltmark(Napi::Env env, Napi::Object exports) {
  return quiltmark::node::Init(env, exports);
}
}  // namespace

NODE_API_MODULE(quiltmark, InitQuiltmark)
