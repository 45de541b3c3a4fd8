// A fixed amount of library work for counting instructions under callgrind (see
// bench/count_png_instructions.sh): Generate + ToPNG of `count` new inputs at `size` px, square
// or with the corner radius given.
// Usage: png_instructions count size [radius]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quiltmark/generator.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s count size [radius]\n", argv[0]);
    return 2;
  }
  const long count = std::atol(argv[1]);
  const long size = std::atol(argv[2]);
  quiltmark::Config config = quiltmark::DefaultConfig();
  if (argc > 3) config.Radius = std::atof(argv[3]);
  auto g = quiltmark::NewGeneratorWithConfig(config, 1000);
  if (!g) {
    std::fprintf(stderr, "%s\n", g.error().Message().c_str());
    return 1;
  }
  const quiltmark::Context ctx = quiltmark::Context::Background();
  std::string input = "bench-user-";
  const size_t prefix = input.size();
  size_t bytes = 0;
  for (long i = 0; i < count; ++i) {
    input.resize(prefix);
    input += std::to_string(i);
    auto icon = g->Generate(ctx, input, size);
    if (!icon) continue;  // about one input in 256 is over the complexity limit
    auto png = icon->ToPNG();
    if (png) bytes += png->size();
  }
  std::printf("%ld icons, %zu bytes\n", count, bytes);
  return 0;
}
