// Renders and encodes one icon end to end, for measuring peak memory with `/usr/bin/time -v`.
// Usage: png_memory [--webp] [size] [value]   (default 4096; with a value, the library's icon
// for it, otherwise the icon-like drawing of the PNG benchmarks; --webp writes the lossless
// WebP file of the same pixels instead of the PNG file)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quiltmark/generator.hpp"
#include "renderer/png/png.hpp"
#include "renderer/webp/webp.hpp"
#include "support/icon_like.hpp"

int main(int argc, char** argv) {
  const bool webp = argc > 1 && std::strcmp(argv[1], "--webp") == 0;
  if (webp) --argc, ++argv;
  const long long size = argc > 1 ? std::atoll(argv[1]) : 4096;
  const auto start = std::chrono::steady_clock::now();
  quiltmark::Result<std::vector<uint8_t>> file = std::vector<uint8_t>{};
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
    file = webp ? icon->ToWebP() : icon->ToPNG();
  } else {
    quiltmark::renderer::PNGRenderer r(size);
    quiltmark::renderer::testing::DrawIconLike(r, size,
                                               quiltmark::renderer::testing::Background::Opaque, 0);
    file = webp ? quiltmark::renderer::EncodeWebP(r) : r.ToPNG();
  }
  if (!file) {
    std::fprintf(stderr, "%s\n", file.error().Message().c_str());
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%lld px %s: %zu bytes in %.3f s\n", size, webp ? "WebP" : "PNG", file->size(),
              seconds);
  return 0;
}
