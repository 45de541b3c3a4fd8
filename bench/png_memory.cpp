// Renders and encodes one icon end to end, for measuring peak memory with `/usr/bin/time -v`.
// Usage: png_memory [size]   (default 4096)
#include <cstdio>
#include <cstdlib>

#include "png_icon_fixture.hpp"
#include "renderer/png.hpp"

int main(int argc, char** argv) {
  const long long size = argc > 1 ? std::atoll(argv[1]) : 4096;
  quiltmark::renderer::PNGRenderer r(size);
  quiltmark::bench::DrawIconLike(r, size);
  auto png = r.ToPNG();
  if (!png) {
    std::fprintf(stderr, "%s\n", png.error().Message().c_str());
    return 1;
  }
  std::printf("%lld px: %zu bytes\n", size, png->size());
  return 0;
}
