// A fixed amount of library work for counting instructions under callgrind (see
// bench/count_instructions.sh): Generate + ToSVG of `count` inputs at 200 px, new ones or one
// input over and over, or new ones at a new size each time (100 to 1099 px in turn), which no
// drawing of an earlier icon fits; square, or with the corner radius given.
// Usage: svg_instructions count [new|cached|newsize] [radius]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quiltmark/generator.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s count [new|cached|newsize] [radius]\n", argv[0]);
    return 2;
  }
  const long count = std::atol(argv[1]);
  const bool cached = argc > 2 && std::strcmp(argv[2], "cached") == 0;
  const bool newSize = argc > 2 && std::strcmp(argv[2], "newsize") == 0;
  quiltmark::Config rounded = quiltmark::DefaultConfig();
  if (argc > 3) rounded.Radius = std::atof(argv[3]);
  auto g = argc > 3 ? quiltmark::NewGeneratorWithConfig(rounded, 1000)
                    : quiltmark::NewGeneratorWithCacheSize(1000);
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
    input += std::to_string(cached ? 0 : i);
    auto icon = g->Generate(ctx, input, newSize ? 100 + i % 1000 : 200);
    if (!icon) continue;  // about one input in 256 is over the complexity limit
    auto svg = icon->ToSVG();
    if (svg) bytes += svg->size();
  }
  std::printf("%ld icons, %zu bytes\n", count, bytes);
  return 0;
}
