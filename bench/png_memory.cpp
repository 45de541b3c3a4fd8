// Renders and encodes one icon end to end, for measuring peak memory with `/usr/bin/time -v`.
// Usage: png_memory [size] [value]   (default 4096; with a value, the library's icon for it,
// otherwise the icon-like drawing of the PNG benchmarks)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quiltmark/generator.hpp"
#include "renderer/png/png.hpp"
#include "support/icon_like.hpp"

int main(int argc, char** argv) {
  const long long size = argc > 1 ? std::atoll(argv[1]) : 4096;
  const auto start = std::chrono::steady_clock::now();
  quiltmark::Result<std::vector<uint8_t>> png = std::vector<uint8_t>{};
  if (argc > 2) {
    auto g = quiltmark::NewGenerator();
    if (!g) {
      std::fprintf(stderr, "%s\n", g.error().Message().c_str());
      return 1;
    }
    auto icon = g->Generate(quiltmark::Context::Background(), argv[2], size);
    if (!icon) {
      std::fprintf(stderr, "%s\n", icon.error().Message().c_str());
      return 1;
    }
    png = icon->ToPNG();
  } else {
    quiltmark::renderer::PNGRenderer r(size);
    quiltmark::renderer::testing::DrawIconLike(r, size,
                                               quiltmark::renderer::testing::Background::Opaque, 0);
    png = r.ToPNG();
  }
  if (!png) {
    std::fprintf(stderr, "%s\n", png.error().Message().c_str());
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%lld px: %zu bytes in %.3f s\n", size, png->size(), seconds);
  return 0;
}
