// What names an icon, and what it gives: for a few inputs, the hash and size an icon was made
// of (with the settings, they name its output for a cache) and the sizes of its SVG and PNG.
#include <cstdio>
#include <quiltmark/quiltmark.hpp>
#include <string>

int main() {
  auto generator = quiltmark::NewGenerator();
  if (!generator) {
    std::fprintf(stderr, "%s\n", generator.error().Message().c_str());
    return 1;
  }
  const auto ctx = quiltmark::Context::Background();
  std::printf("quiltmark %s\n", quiltmark::Version());
  for (const std::string input : {"alice", "bob@example.com", "quiltmark"}) {
    auto icon = generator->Generate(ctx, input, 64);
    if (!icon) {
      std::fprintf(stderr, "%s: %s\n", input.c_str(), icon.error().Message().c_str());
      return 1;
    }
    auto svg = icon->ToSVG();
    auto png = icon->ToPNG();
    if (!svg || !png) {
      std::fprintf(stderr, "%s: %s\n", input.c_str(),
                   (svg ? png.error() : svg.error()).Message().c_str());
      return 1;
    }
    std::printf("input %s\n  hash %s, size %lld\n  SVG %zu bytes, PNG %zu bytes\n", input.c_str(),
                icon->Hash().c_str(), static_cast<long long>(icon->Size()), svg->size(),
                png->size());
  }
  return 0;
}
