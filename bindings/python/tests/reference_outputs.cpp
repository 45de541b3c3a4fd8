// The C++ library's own outputs, for the binding's tests to compare bytes with:
//
//   quiltmark_python_reference OUTDIR < CASES
//
// Each line of CASES is a case as the golden corpus writes one (tests/golden/golden.hpp), such
// as `size=64 padding=0.1 in="alice" => -`. For the case on line N (from 0), OUTDIR gets
// N.svg, N.png, N.webp (lossless) and N.q75.webp, each the bytes of that output, or in its
// place N.<name>.error holding the message of the error that stood in its way.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "golden/golden.hpp"
#include "quiltmark/generator.hpp"

namespace {

void write(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + path);
}

template <class T>
void keep(const std::string& base, const quiltmark::Result<T>& r) {
  if (r) {
    write(base, r->data(), r->size());
  } else {
    write(base + ".error", r.error().Message().data(), r.error().Message().size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quiltmark_python_reference OUTDIR < CASES\n";
    return 2;
  }
  const std::string dir = argv[1];
  std::string line;
  for (int n = 0; std::getline(std::cin, line); ++n) {
    auto parsed = quiltmark::golden::ParseLine(line);
    if (!parsed) {
      std::cerr << "line " << n << ": " << parsed.error() << '\n';
      return 1;
    }
    const quiltmark::golden::Case& c = parsed->c;
    const std::string base = dir + "/" + std::to_string(n);
    auto generator = quiltmark::NewGeneratorWithConfig(c.config, 16);
    quiltmark::Result<quiltmark::Icon> icon =
        generator ? generator->Generate(quiltmark::Context::Background(), c.input, c.size)
                  : quiltmark::Result<quiltmark::Icon>(quiltmark::Fail(generator.error()));
    if (!icon) {
      for (const char* name : {".svg", ".png", ".webp", ".q75.webp"}) {
        keep(base + name, quiltmark::Result<std::string>(quiltmark::Fail(icon.error())));
      }
      continue;
    }
    keep(base + ".svg", icon->ToSVG());
    keep(base + ".png", icon->ToPNG());
    keep(base + ".webp", icon->ToWebP());
    keep(base + ".q75.webp", icon->ToWebP(75));
  }
  return 0;
}
