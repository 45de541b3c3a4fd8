// Using quiltmark as a library: make an icon, write it as SVG and PNG, and tell errors apart
// by their kind.
//
//   library_usage [output-directory]
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <quiltmark/quiltmark.hpp>
#include <string>
#include <vector>

namespace {

bool writeFile(const std::string& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

// Prints the chain of causes, outermost first.
void printChain(const quiltmark::Error& err) {
  int depth = 0;
  for (const quiltmark::Error* e = &err; e != nullptr; e = e->Unwrap()) {
    std::cerr << std::string(2 * depth++, ' ') << e->Message() << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";

  // A configuration of our own: a light background and a narrower palette.
  quiltmark::Config config = quiltmark::DefaultConfig();
  config.BackgroundColor = "#f0f0f0";
  config.HueRestrictions = {200, 330};
  if (auto ok = config.Validate(); !ok) {
    std::cerr << "bad configuration: " << ok.error().Message() << '\n';
    return 1;
  }

  auto generator = quiltmark::NewGeneratorWithConfig(config, 100);
  if (!generator) {
    printChain(generator.error());
    return 1;
  }
  const quiltmark::Context ctx = quiltmark::Context::Background();

  auto icon = generator->Generate(ctx, "alice@example.com", 128);
  if (!icon) {
    printChain(icon.error());
    return 1;
  }
  auto svg = icon->ToSVG();
  auto png = icon->ToPNG();
  if (!svg || !png) {
    printChain(!svg ? svg.error() : png.error());
    return 1;
  }
  const std::string svgPath = dir + "/alice.svg";
  const std::string pngPath = dir + "/alice.png";
  if (!writeFile(svgPath, svg->data(), svg->size()) ||
      !writeFile(pngPath, reinterpret_cast<const char*>(png->data()), png->size())) {
    std::cerr << "cannot write the icons into " << dir << '\n';
    return 1;
  }
  std::cout << "wrote " << svgPath << " (" << svg->size() << " bytes) and " << pngPath << " ("
            << png->size() << " bytes)\n";

  // A size above the configured limit: find the kind anywhere in the chain, read its fields.
  auto tooLarge = generator->Generate(ctx, "alice@example.com", 5000);
  if (tooLarge) {
    std::cerr << "expected the size limit to refuse 5000 pixels\n";
    return 1;
  }
  if (const auto* kind = tooLarge.error().As<quiltmark::ErrValueTooLarge>()) {
    std::cout << "refused: " << kind->ParameterName << " " << kind->Actual << " > " << kind->Limit
              << '\n';
  } else {
    printChain(tooLarge.error());
    return 1;
  }

  // A cancelled request stops before any work and reports the context's own reason.
  const quiltmark::Context cancelled = quiltmark::Context::WithCancel();
  cancelled.Cancel();
  auto stopped = generator->Generate(cancelled, "bob", 64);
  if (stopped || !stopped.error().Is<quiltmark::ErrCanceled>()) {
    std::cerr << "expected a cancelled request to stop\n";
    return 1;
  }
  std::cout << "stopped: " << stopped.error().Message() << '\n';

  const auto [hits, misses] = generator->GetCacheMetrics();
  std::cout << "cache: " << hits << " hits, " << misses << " misses\n";
  return 0;
}
