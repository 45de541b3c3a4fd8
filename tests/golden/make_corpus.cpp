// Writes the golden corpus from the code it is built from:  golden_corpus OUTPUT-FILE
//
// Run through `make golden`, and only when a change of output is intended (a new major
// version, listed in CHANGELOG.md); the tests never run it. The cases come from the fixed
// lists and the fixed-seed draws below, so the same code always writes the same file.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "golden/golden.hpp"
#include "quiltmark/generator.hpp"

namespace quiltmark::golden {
namespace {

// As limits and sizes, these two are the values where further arithmetic could overflow.
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The smallest positive double. It and its negative are the neighbors of zero, so with 0 itself
// they show on which side a bound lies.
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// Random cases record the PNG up to this size; the size sweeps cover the larger ones.
constexpr int64_t kCheapPng = 128;

// Inputs the setting sweeps cycle through.
const std::vector<std::string> kSweepInputs = {
    "alice@example.com",
    "bob",
    "user97",
    "user64",
    "charlie@example.org",
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",  // 日本語
    "x",
    "The quick brown fox jumps over the lazy dog",
    "42",
    "Zo\xc3\xab",
};
// Sizes the sweeps cycle through: a count that shares no factor with the number of inputs, so
// that every input meets every size.
const std::vector<int64_t> kSweepSizes = {16, 32, 48, 64, 100, 128, 200, 7, 24, 1, 80};

// Keeps the cases in the order they are added, which becomes the order of lines in the file. The
// sweep counters run on from one call to the next: a sweep inserted in the middle shifts the
// inputs and sizes of the sweeps after it, while add leaves the counters alone.
class Corpus {
 public:
  std::vector<Case> cases;

  void add(std::string input, int64_t size, const Config& config = DefaultConfig(),
           bool png = true) {
    cases.push_back(Case{size, config, std::move(input), png});
  }
  // A case for the next sweep input and size.
  void sweep(const Config& config) {
    add(kSweepInputs[sweepInput_++ % kSweepInputs.size()],
        kSweepSizes[sweepSize_++ % kSweepSizes.size()], config);
  }
  void sweep(const Config& config, int times) {
    for (int i = 0; i < times; ++i) sweep(config);
  }

 private:
  size_t sweepInput_ = 0, sweepSize_ = 0;
};

// Draws from the standard's fixed Mersenne Twister sequence with mappings of our own, as the
// standard distributions may differ between libraries.
class Draw {
 public:
  // n must not be 0. Each call takes one number from the sequence, so a draw added or removed
  // changes the results of those after it.
  uint64_t below(uint64_t n) { return rng_() % n; }
  // below(100) gives 0 to 99, so 15 percent is met by the 15 values 0 to 14.
  bool chance(int percent) { return below(100) < static_cast<uint64_t>(percent); }
  // The shift keeps 53 bits, as many as a double's significand holds, so the conversion is exact
  // and the largest result is 1 - 2^-53.
  double unit() { return static_cast<double>(rng_() >> 11) * 0x1p-53; }  // [0, 1)
  double between(double lo, double hi) {
    // Half of the values stay as drawn, the others are rounded to two decimals: 0.1284 * 100 + 0.5
    // = 13.34 is cut to 13 and gives 0.13. The cut rounds to nearest only for values that are not
    // negative, as the ranges passed in are. Rounding can reach hi itself: 0.498 drawn from 0 to
    // 0.5 gives 0.5.
    const double v = lo + unit() * (hi - lo);
    return chance(50) ? v : static_cast<double>(static_cast<int64_t>(v * 100 + 0.5)) / 100;
  }
  // Spread evenly over the powers of two, then within one: 1 to 4096.
  int64_t size() {
    // With bits = 5, lo is 32 and the result lies in 32 to 63. bits = 12 gives 4096 itself without
    // a second draw, so the range ends there.
    const uint64_t bits = below(13);
    const int64_t lo = int64_t{1} << bits;
    return bits == 12 ? lo : lo + static_cast<int64_t>(below(static_cast<uint64_t>(lo)));
  }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    // Returns a reference into v, which must not be empty and must outlive the use of the result.
    return v[below(v.size())];
  }

 private:
  std::mt19937_64 rng_{20240611};
};

// Takes a plain function pointer, so a lambda passed in may not capture anything.
Config with(void (*edit)(Config&)) {
  Config c = DefaultConfig();
  edit(c);
  return c;
}

void addInputs(Corpus& corpus) {
  // Every single byte, printable or not.
  for (int b = 0; b < 256; b += (b < 0x80 ? 1 : 17)) corpus.add(std::string(1, char(b)), 32);

  const std::vector<std::string> words = {"a",
                                          "A",
                                          "alice",
                                          "Alice",
                                          "ALICE",
                                          "alice ",
                                          " alice",
                                          "alice\n",
                                          "hello world",
                                          "quiltmark",
                                          "0",
                                          "1",
                                          "-1",
                                          "0.0",
                                          "null",
                                          "undefined",
                                          "NaN",
                                          "true",
                                          "false",
                                          "[]",
                                          "{}",
                                          "<svg>",
                                          "</svg>&amp;",
                                          "\"quoted\"",
                                          "back\\slash",
                                          "tab\tinside",
                                          "line\r\nbreak",
                                          "12345678901234567890",
                                          "user_name-1.2",
                                          "O'Brien",
                                          "\xc3\xa9t\xc3\xa9"};
  // i % 7 walks the first seven sizes, 16 to 200, and leaves the sweep counters where they are.
  for (size_t i = 0; i < words.size(); ++i) corpus.add(words[i], kSweepSizes[i % 7]);
  // The length of 8 keeps the NUL and what follows; built from the bare literal, the input would
  // end after the first four letters.
  corpus.add(std::string("with\0nul", 8), 64);

  // user64 at size 64 comes again in addSizes; run drops that repeat and keeps this one.
  for (int n = 0; n < 200; ++n) corpus.add("user" + std::to_string(n), 64);

  const std::vector<std::string> names = {"alice", "bob",   "carol",   "dave",  "eve",
                                          "frank", "grace", "heidi",   "ivan",  "judy",
                                          "oscar", "peggy", "mallory", "trent", "walter"};
  const std::vector<std::string> domains = {"example.com", "example.org", "mail.example.net"};
  size_t k = 0;
  for (const auto& name : names) {
    // k runs on across both loops, so the 15 * 3 = 45 addresses rotate through the seven sizes
    // instead of starting at 16 for each name.
    for (const auto& domain : domains) corpus.add(name + "@" + domain, kSweepSizes[k++ % 7]);
  }
  for (const char* email :
       {"a@b", "@", "@example.com", "alice@", "first.last@example.com", "user+tag@example.com",
        "UPPER@EXAMPLE.COM", "Alice@Example.com", " alice@example.com", "alice@example.com ",
        "alice@example.com\n", "\"quoted local\"@example.com", "alice@[192.0.2.1]",
        "\xe7\x94\xa8\xe6\x88\xb7@\xe4\xbe\x8b\xe5\xad\x90.\xe5\xb9\xbf\xe5\x91\x8a",
        "\xce\xb4\xce\xbf\xce\xba\xce\xb9\xce\xbc\xce\xae@example.com"}) {
    corpus.add(email, 64);
  }

  // Long values: runs, and the edges of the input-length limit of 1 MiB.
  for (size_t n : {50, 51, 100, 1000, 4096, 65536, 1048575, 1048576, 1048577}) {
    // 1048576 is 1 MiB, so the last three lengths sit one byte below the limit, on it and one byte
    // above. Quote keeps the lines short: the last input is written "a"*1048577.
    corpus.add(std::string(n, 'a'), 64);
  }
  corpus.add(std::string(1048577, 'a'), -1);  // the length is checked before the size
  corpus.add(std::string(2000, ' '), 48);
  std::string ab;
  // 10,000 bytes with a period of two, which Quote folds into "ab"*5000.
  for (int i = 0; i < 5000; ++i) ab += "ab";
  corpus.add(ab, 100);
  // One byte over 1 MiB, written as two pieces: "z"*1048576+"!".
  corpus.add(std::string(1048576, 'z') + "!", 64);
  std::string counted;
  // 170 bytes, the numbers 0 to 59 with commas, and no run long enough for Quote to fold, so the
  // line holds them as one literal piece.
  for (int i = 0; i < 60; ++i) counted += std::to_string(i) + ",";
  corpus.add(counted, 64);
  std::string longUnicode;
  // Four bytes each, 1200 in all, folded as one four-byte unit repeated 300 times.
  for (int i = 0; i < 300; ++i) longUnicode += "\xf0\x9f\x99\x82";  // 🙂
  corpus.add(longUnicode, 64);

  // Unicode, and byte sequences that are not valid UTF-8.
  for (const char* text : {
           "\xc3\xa9",                                                          // é precomposed
           "e\xcc\x81",                                                         // é combining
           "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac",  // Ελληνικά
           "\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9",          // Русский
           "\xd7\xa2\xd7\x91\xd7\xa8\xd7\x99\xd7\xaa",                          // עברית
           "\xd8\xa7\xd9\x84\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a\xd8\xa9",          // العربية
           "\xe0\xa4\xb9\xe0\xa4\xbf\xe0\xa4\xa8\xe0\xa5\x8d\xe0\xa4\xa6\xe0\xa5\x80",  // हिन्दी
           "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4",                                      // 한국어
           "\xe4\xb8\xad\xe6\x96\x87",                                                  // 中文
           "\xf0\x9f\x99\x82",                                                          // 🙂
           "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",  // family
           "\xf0\x9f\x87\xba\xf0\x9f\x87\xa6",                                          // flag pair
           "\xef\xbb\xbf"
           "alice",                                                         // BOM first
           "\xef\xbd\x81\xef\xbd\x8c\xef\xbd\x89\xef\xbd\x83\xef\xbd\x85",  // fullwidth
           "\xe2\x80\xae"
           "alice",             // RTL override
           "\xf4\x8f\xbf\xbf",  // U+10FFFF
           "\xff\xfe",
           "\xfe\xff",
           "\xc0\xaf",
           "\xed\xa0\x80",
           "\xf8\x88\x80\x80\x80",
           "\x80",
           "\xe6\x97",  // a character cut short
       }) {
    corpus.add(text, 64);
  }

  // Values that look empty; the empty one is refused.
  for (const char* text : {"", " ", "  ", "\t", "\n", "\r\n", "\x0b", "\x0c", "\xc2\xa0",
                           "\xe2\x80\x8b", "\xef\xbb\xbf", "\xe3\x80\x80"}) {
    corpus.add(text, 64);
  }
  // The count constructor keeps NUL bytes, where a C string would end at the first and come out
  // empty.
  for (size_t n : {1, 2, 3}) corpus.add(std::string(n, '\0'), 64);
  corpus.add("", -1);  // emptiness is checked before the size
  corpus.add("", 0);
}

// The complexity score of an input, read from the refusal of a limit that every icon breaks.
int64_t complexityScore(const std::string& input) {
  Config c = DefaultConfig();
  c.MaxComplexity = 1;
  auto g = NewGeneratorWithConfig(c, 1);
  if (!g) return -1;
  auto icon = g->Generate(Context::Background(), input, 16);
  if (icon) return -1;
  const auto* refused = icon.error().As<ErrComplexityLimitExceeded>();
  // -1 stands for no score: the generator was refused, the icon was made after all, or the error
  // is of another kind. addLimits passes over it, as it is not above 100.
  return refused != nullptr ? refused->Actual : -1;
}

void addLimits(Corpus& corpus) {
  // The first inputs of the form user<n> that the default complexity limit refuses; the first
  // few also at limits that the score meets exactly, just misses, or that are switched off.
  int found = 0;
  for (int n = 0; found < 24 && n < 1'000'000; ++n) {
    const std::string input = "user" + std::to_string(n);
    const int64_t score = complexityScore(input);
    // The 100 has to follow the default MaxComplexity, since the inputs kept here are meant to be
    // those it refuses.
    if (score <= 100) continue;
    corpus.add(input, 64);
    // found counts each hit, and the post-increment lets the first eight, 0 to 7, through. An
    // input that scores 104 gets the limits 104, 103 and -1.
    if (found++ < 8) {
      // The braces make -1 an int64_t like the other two; a list of mixed types would not compile
      // here.
      for (int64_t limit : {score, score - 1, int64_t{-1}}) {
        Config c = DefaultConfig();
        c.MaxComplexity = limit;
        corpus.add(input, 64, c);
      }
    }
  }
  for (int64_t limit : {int64_t{1}, int64_t{47}, int64_t{48}, int64_t{60}, int64_t{80}, int64_t{-5},
                        kMax64, kMin64}) {
    Config c = DefaultConfig();
    c.MaxComplexity = limit;
    corpus.sweep(c, 3);
  }

  // The input-length limit, counted in bytes.
  struct LengthCase {
    int64_t limit;
    std::string input;
  };
  // The vector is a temporary, but the loop keeps it alive to its end, so the references limit and
  // input stay valid. Several rows pair a text on the limit with one above it, such as 10 bytes
  // with 11, or one 3-byte character with two of them under a limit of 3.
  for (const auto& [limit, input] : std::vector<LengthCase>{{10, "0123456789"},
                                                            {10, "0123456789a"},
                                                            {1, "a"},
                                                            {1, "ab"},
                                                            {3, "\xe6\x97\xa5"},
                                                            {3, "\xe6\x97\xa5\xe6\x9c\xac"},
                                                            {-1, std::string(1048577, 'a')},
                                                            {-7, std::string(1048577, 'a')},
                                                            {kMin64, std::string(1048577, 'b')},
                                                            {2000000, std::string(1048577, 'a')},
                                                            {5, ""},
                                                            {kMax64, "alice"}}) {
    Config c = DefaultConfig();
    // The texts of 1048577 bytes are one over 1 MiB, so their rows depend on the limit set here
    // and not on the default.
    c.MaxInputLength = limit;
    corpus.add(input, 64, c);
  }
}

void addSizes(Corpus& corpus) {
  for (int64_t size = 1; size <= 64; ++size) {
    corpus.add("alice@example.com", size);
    corpus.add("user64", size);
  }
  // Includes the sizes one below and one above 80, 100, 128, 200 and 256.
  for (int64_t size :
       {65, 70, 79, 80, 81, 96, 99, 100, 101, 127, 128, 129, 150, 199, 200, 201, 255, 256, 257}) {
    corpus.add("alice@example.com", size);
    corpus.add("user97", size);
  }
  for (int64_t size : {300, 384, 400, 500, 511, 512, 513}) {
    corpus.add("bob", size);
    // The false leaves the PNG out, so of the two cases per size only the one for bob records
    // pixels.
    corpus.add("user97", size, DefaultConfig(), false);
  }
  for (int64_t size : {640, 700, 768, 999, 1000, 1001, 1023, 1024, 1025, 1500, 2000, 2047, 2048,
                       2049, 3000, 3333, 4000, 4095, 4096}) {
    corpus.add("alice@example.com", size, DefaultConfig(), false);
    corpus.add("user64", size, DefaultConfig(), false);
  }
  // The large PNGs, once each.
  corpus.add("carol@example.com", 1024);
  corpus.add("dave@example.com", 2048, with([](Config& c) { c.BackgroundColor = "#ffffff"; }));
  corpus.add("eve@example.com", 4096);

  for (int64_t size :
       {int64_t{0}, int64_t{-1}, int64_t{-64}, kMin64, int64_t{4097}, int64_t{5000}, kMax64}) {
    corpus.add("alice@example.com", size);
  }

  struct Limited {
    int64_t limit, size;
    bool png;
  };
  // Sizes from 4096 to 16384 record the SVG alone. Those from 16385 up ask for the PNG as well, so
  // Outcome also records what ToPNG answers if the size gets that far. The shift by 40 needs its
  // 64-bit operand, since shifting an int that far is undefined.
  for (const auto& [limit, size, png] : std::vector<Limited>{{-1, 4097, false},
                                                             {-1, 10000, false},
                                                             {-1, 16384, false},
                                                             {-1, 16385, true},
                                                             {-1, int64_t{1} << 20, true},
                                                             {-1, int64_t{1} << 40, true},
                                                             {-1, kMax64, true},
                                                             {-2, 4096, false},
                                                             {-2, 4097, false},
                                                             {kMin64, 5000, false},
                                                             {100, 100, true},
                                                             {100, 101, true},
                                                             {1, 1, true},
                                                             {1, 2, true},
                                                             {10000, 5000, false},
                                                             {kMax64, 4097, false}}) {
    Config c = DefaultConfig();
    c.MaxIconSize = limit;
    corpus.add("alice@example.com", size, c, png);
  }
}

void addSettingSweeps(Corpus& corpus) {
  // 26 values, three sweeps each, crowded around the ends 0 and 0.5: for example -1e-300, 0 and
  // kTiny, or 0.4999999, 0.5 and 0.5000001.
  for (double v : {0.0,       -0.0, kTiny, 1e-9,    0.01,    0.05, 0.08,  0.1,       0.125,
                   0.2,       0.25, 0.3,   1.0 / 3, 0.4,     0.45, 0.49,  0.4999999, 0.5,
                   0.5000001, 0.51, 1.0,   -0.01,   -1e-300, kInf, -kInf, 1e20}) {
    Config c = DefaultConfig();
    c.Padding = v;
    corpus.sweep(c, 3);
  }

  // Shared by both saturation sweeps, with values close to 0 and 1 on either side. 0.0 and -0.0
  // are equal under ==, but FormatCase compares bits and keeps them apart.
  const std::vector<double> unitValues = {0.0, -0.0, kTiny, 0.01,   0.1,  0.25,  1.0 / 3,
                                          0.5, 0.66, 0.75,  0.9,    0.99, 1.0,   1.0000001,
                                          1.5, 2.0,  -0.01, -kTiny, kInf, -kInf, 1e20};
  for (double v : unitValues) {
    Config c = DefaultConfig();
    c.ColorSaturation = v;
    corpus.sweep(c, 3);
  }
  for (double v : unitValues) {
    Config c = DefaultConfig();
    c.GrayscaleSaturation = v;
    corpus.sweep(c, 3);
  }

  // A mix of ordered pairs, equal ends, reversed pairs and ends outside 0 to 1, used for both
  // lightness settings. {0, 0.5} and {-0.0, 0.5} are written as 0,0.5 and -0,0.5.
  const std::vector<LightnessRange> ranges = {
      {0, 1},       {0, 0.5},         {0.5, 1},     {0.4, 0.8}, {0.3, 0.9},  {0.1, 0.2},
      {0.49, 0.51}, {0.5, 0.5000001}, {0, 1e-9},    {0.999, 1}, {-0.0, 0.5}, {kTiny, 1},
      {0.5, 0.5},   {0.9, 0.4},       {-0.1, 0.4},  {0.4, 1.1}, {1, 1},      {0, 0},
      {-kInf, 0.5}, {0.5, kInf},      {kInf, kInf}, {1, 0}};
  for (const auto& r : ranges) {
    Config c = DefaultConfig();
    c.ColorLightnessRange = r;
    corpus.sweep(c, 3);
  }
  for (const auto& r : ranges) {
    Config c = DefaultConfig();
    c.GrayscaleLightnessRange = r;
    corpus.sweep(c, 3);
  }

  std::vector<double> every10;
  // 0 to 350 makes 36 entries; 360, the same hue as 0, is not among them.
  for (int h = 0; h < 360; h += 10) every10.push_back(h);
  // The engine's RestrictHue picks an entry by its position, so order and repeats matter: {0, 120,
  // 240} and {120, 240, 0} are different settings.
  for (const auto& hues :
       std::vector<std::vector<double>>{{0},
                                        {360},
                                        {180},
                                        {0.5},
                                        {359.999},
                                        {-0.0},
                                        {0, 360},
                                        {0, 120, 240},
                                        {120, 240, 0},
                                        {30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330, 360},
                                        {12.5, 271.75},
                                        {0, 0, 0},
                                        {360, 0},
                                        every10,
                                        {kTiny},
                                        {-5},
                                        {-kTiny},
                                        {360.0000001},
                                        {361},
                                        {400},
                                        {30, 400, -5},
                                        {1e20},
                                        {kInf},
                                        {-kInf},
                                        {0, 120, -1}}) {
    Config c = DefaultConfig();
    c.HueRestrictions = hues;
    corpus.sweep(c, 3);
  }

  for (const char* bg :
       {"#fff", "#FFF", "#000", "#f0a", "#ffffff", "#FFFFFF", "#000000", "#a1b2c3", "#A1b2C3",
        "#336699", "#010203", "#fefefe", "#7f7f7f", "#808080", "#ff0000", "#00ff00", "#0000ff",
        // refused: alpha forms, missing or extra digits, other notations
        "#ffff", "#ffffff80", "#fff8", "#00000000", "#ffffff00", "fff", "ffffff", "#ggg", "#12345",
        "#1234567", "#", " #fff", "#fff ", "#\xef\xbc\xa6\xef\xbc\xa6\xef\xbc\xa6", "red",
        "rgb(0,0,0)", "#-12", "##fff", "0xffffff"}) {
    Config c = DefaultConfig();
    c.BackgroundColor = bg;
    corpus.sweep(c, 3);
  }
  {
    Config c = DefaultConfig();
    // Four bytes long like #fff, but the last is a NUL; without the length the string would be
    // just #ff.
    c.BackgroundColor = std::string("#ff\0", 4);
    corpus.sweep(c, 2);
  }

  // Covers 1 to 16; the loop after it takes the neighbors 0 and 17 and values further out.
  for (int64_t ss = 1; ss <= 16; ++ss) {
    Config c = DefaultConfig();
    c.PNGSupersampling = ss;
    corpus.sweep(c, 3);
  }
  for (int64_t ss : {int64_t{0}, int64_t{17}, int64_t{-1}, int64_t{100}, kMin64, kMax64}) {
    Config c = DefaultConfig();
    c.PNGSupersampling = ss;
    corpus.sweep(c, 3);
  }
}

std::string randomInput(Draw& draw) {
  std::string s;
  // The kind is drawn first and then what it needs, so the number of draws varies from call to
  // call.
  switch (draw.below(6)) {
    case 0:
      return draw.pick(kSweepInputs);
    case 1:
      return "user" + std::to_string(draw.below(1'000'000));
    case 2:
      // n is drawn once, before the letters: 1 to 12 of them.
      for (uint64_t n = 1 + draw.below(12); n > 0; --n)
        s += static_cast<char>('a' + draw.below(26));
      return s + "@example." + (draw.chance(50) ? "com" : "org");
    case 3:
      for (uint64_t n = 1 + draw.below(40); n > 0; --n) s += static_cast<char>(32 + draw.below(95));
      return s;
    case 4:
      // Any byte value, so NUL and invalid UTF-8 occur too; Quote writes such bytes as \xNN.
      for (uint64_t n = 1 + draw.below(20); n > 0; --n) s += static_cast<char>(draw.below(256));
      return s;
    default:
      // Code points from the two-, three- and four-byte forms, written as UTF-8.
      for (uint64_t n = 1 + draw.below(10); n > 0; --n) {
        const uint64_t form = draw.below(3);
        if (form == 0) {
          // 0x80 to 0x7ff, the range of the two-byte form. 0xe9 gives 0xc0 | 3 = 0xc3 and 0x80 |
          // 0x29 = 0xa9.
          const uint64_t cp = 0x80 + draw.below(0x780);
          s += static_cast<char>(0xc0 | (cp >> 6));
          s += static_cast<char>(0x80 | (cp & 0x3f));
        } else if (form == 1) {
          uint64_t cp = 0x800 + draw.below(0xf800);
          // 0xd800 to 0xdfff are surrogates, which UTF-8 may not encode; they move up to 0xe000 to
          // 0xe7ff, still within the three-byte form.
          if (cp >= 0xd800 && cp < 0xe000) cp += 0x800;
          // Four bits go into the first byte and six into each of the others: 0x65e5 gives e6 97
          // a5.
          s += static_cast<char>(0xe0 | (cp >> 12));
          s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
          s += static_cast<char>(0x80 | (cp & 0x3f));
        } else {
          // 0x10000 to 0x10ffff, the last code point of Unicode. 0x1f642 becomes f0 9f 99 82.
          const uint64_t cp = 0x10000 + draw.below(0x100000);
          s += static_cast<char>(0xf0 | (cp >> 18));
          s += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
          s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
          s += static_cast<char>(0x80 | (cp & 0x3f));
        }
      }
      return s;
  }
}

std::string randomHexColor(Draw& draw) {
  // One choice of letter case for the whole color, so mixed forms such as #A1b2C3 come from the
  // fixed list in addSettingSweeps.
  const char* digits = draw.chance(50) ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string s = "#";
  for (int n = draw.chance(50) ? 3 : 6; n > 0; --n) s += digits[draw.below(16)];
  return s;
}

LightnessRange randomRange(Draw& draw) {
  for (;;) {
    double a = draw.between(0, 1), b = draw.between(0, 1);
    if (a > b) std::swap(a, b);
    // Equal ends are drawn again; they do occur, as half of the values are rounded to two
    // decimals. The result holds 0 <= Min < Max <= 1.
    if (a < b) return {a, b};
  }
}

// Settings drawn over their whole valid ranges; now and then one of them broken.
void addRandomCases(Corpus& corpus, int count) {
  // Starts at the fixed seed whatever the other groups did, so a larger count adds cases at the
  // end and leaves the earlier ones as they were.
  Draw draw;
  for (int i = 0; i < count; ++i) {
    Config c = DefaultConfig();
    // A setting that is not picked draws no value. The order of these lines is part of the result:
    // a new draw between them changes what follows, in this case and the later ones.
    if (draw.chance(60)) c.Padding = draw.between(0, 0.5);
    if (draw.chance(60)) c.ColorSaturation = draw.between(0, 1);
    if (draw.chance(60)) c.GrayscaleSaturation = draw.between(0, 1);
    if (draw.chance(60)) c.ColorLightnessRange = randomRange(draw);
    if (draw.chance(60)) c.GrayscaleLightnessRange = randomRange(draw);
    if (draw.chance(50)) {
      for (uint64_t n = 1 + draw.below(6); n > 0; --n) {
        c.HueRestrictions.push_back(draw.between(0, 360));
      }
    }
    if (draw.chance(60)) c.BackgroundColor = randomHexColor(draw);
    if (draw.chance(40)) c.PNGSupersampling = 1 + static_cast<int64_t>(draw.below(16));
    if (draw.chance(15)) {
      // Runs after the valid draws and touches one setting, so the rest of the case keeps what it
      // drew.
      switch (draw.below(7)) {
        case 0:
          c.Padding = draw.between(0.5000001, 3);
          break;
        case 1:
          c.ColorSaturation = -draw.between(0.0001, 2);
          break;
        case 2:
          c.GrayscaleSaturation = draw.between(1.0001, 5);
          break;
        case 3:
          // The braced pair is built in full before it is assigned, so neither end is overwritten
          // before it has been read.
          c.ColorLightnessRange = {c.ColorLightnessRange.Max, c.ColorLightnessRange.Min};
          break;
        case 4:
          c.HueRestrictions.push_back(draw.chance(50) ? -draw.between(0.01, 360)
                                                      : draw.between(360.01, 1000));
          break;
        case 5:
          // The extra f leaves four or seven digits after the #.
          c.BackgroundColor = randomHexColor(draw) + "f";
          break;
        default:
          // 0, or 17 to 116: on either side of the 1 to 16 drawn above.
          c.PNGSupersampling = draw.chance(50) ? 0 : 17 + static_cast<int64_t>(draw.below(100));
          break;
      }
    }
    // Drawn in a statement of its own, because C++ does not fix the order in which arguments are
    // evaluated; a draw beside randomInput(draw) could give other cases under another compiler.
    const int64_t size = draw.size();
    // The powers 0 to 6 in Draw::size stay at or below 127, so a little over half of the cases,
    // about 7 in 13, record a PNG.
    corpus.add(randomInput(draw), size, c, size <= kCheapPng);
  }
}

// Rounded corners, after every case of the square icons so that theirs keep their lines: each
// radius with and without a background, at no padding and at the padding that leaves no shapes
// (the clipped background alone), over the sizes where a corner covers part of a pixel, a few
// pixels and many; then a few at the default padding, and the radii refused.
void addRadii(Corpus& corpus) {
  // 3 radii * 2 backgrounds * 2 paddings * 6 sizes make 72 cases, each with its PNG.
  const std::vector<int64_t> sizes = {1, 2, 7, 64, 200, 1024};
  // A counter of its own, carried on into the second group, so the inputs here do not depend on
  // how many sweeps ran before.
  size_t input = 0;
  for (double radius : {0.1, 0.25, 0.5}) {
    for (const char* bg : {"", "#336699"}) {
      for (double padding : {0.0, 0.5}) {
        for (int64_t size : sizes) {
          Config c = DefaultConfig();
          c.Radius = radius;
          c.BackgroundColor = bg;
          c.Padding = padding;
          corpus.add(kSweepInputs[input++ % kSweepInputs.size()], size, c);
        }
      }
    }
  }
  for (double radius : {0.004, 0.1, 0.25, 1.0 / 3, 0.5}) {
    for (int64_t size : {16, 64, 200}) {
      Config c = DefaultConfig();
      c.Radius = radius;
      c.BackgroundColor = "#fff";
      corpus.add(kSweepInputs[input++ % kSweepInputs.size()], size, c);
    }
  }
  // The NaN is written as nan and still passes the read-back check in run, because that compares
  // text and not numbers.
  for (double radius : {-0.0, -0.01, -kTiny, 0.5000001, 1.0, kInf, -kInf,
                        std::numeric_limits<double>::quiet_NaN()}) {
    Config c = DefaultConfig();
    c.Radius = radius;
    corpus.add("alice@example.com", 64, c);
  }
}

// ParseLine has no rule for lines that start with #, so a reader of the file has to skip these
// itself.
constexpr char kHeader[] =
    "# The golden corpus: what today's code makes of each case, which every later release of\n"
    "# the same major version must reproduce exactly. Written by `make golden`\n"
    "# (tests/golden/make_corpus.cpp) and checked by tests/library/golden_test.cpp; never\n"
    "# edit it by hand. The line format is described in tests/golden/golden.hpp.\n";

// The order of the calls is the order of the lines, and the sweep counters run on from addLimits
// into addSettingSweeps, so moving a call changes the file. Returns 0, or 1 after a message.
int run(const std::filesystem::path& out) {
  Corpus corpus;
  addInputs(corpus);
  addLimits(corpus);
  addSizes(corpus);
  addSettingSweeps(corpus);
  addRandomCases(corpus, 700);
  addRadii(corpus);

  std::set<std::string> seen;
  std::string text = kHeader;
  size_t written = 0, errors = 0, pngs = 0;
  for (const Case& c : corpus.cases) {
    const std::string casePart = FormatCase(c);
    // The first case with a given text keeps its place; later ones are skipped before they cost a
    // run.
    if (!seen.insert(casePart).second) continue;
    // Record what the written line reads as, so the test repeats exactly this run.
    auto line = ParseLine(casePart + " => ?");
    // The ? fills the place of the outcome, since ParseLine refuses an empty one. A setting that
    // FormatCase writes and ParseLine does not know ends the run here, before the output file is
    // touched.
    if (!line || FormatCase(line->c) != casePart) {
      std::cerr << "golden_corpus: a case does not read back as written: " << casePart << "\n";
      return 1;
    }
    const std::string outcome = Outcome(line->c);
    text += casePart + " => " + outcome + "\n";
    ++written;
    // Counts the cases refused before there was an icon; an outcome that starts with svg-error=
    // does not match.
    errors += outcome.starts_with("error=") ? 1 : 0;
    // Outcome puts the PNG field after a blank; png-error= and png-undecodable= are not counted.
    pngs += outcome.find(" png=") != std::string::npos ? 1 : 0;
  }

  // Lies beside the target, so the rename stays within one directory, and a failed write leaves
  // the old corpus as it was.
  const std::filesystem::path tmp = out.string() + ".tmp";
  {
    // Binary mode keeps each newline a single byte on every platform. The block ends the stream's
    // life, and so closes the file, before the rename.
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    // Output is buffered, so an error such as a full disk may show only at the flush.
    if (!f.flush()) {
      std::cerr << "golden_corpus: cannot write " << tmp << "\n";
      return 1;
    }
  }
  std::error_code ec;
  // The form with an error code reports a failure through ec instead of throwing.
  std::filesystem::rename(tmp, out, ec);
  if (ec) {
    std::cerr << "golden_corpus: cannot replace " << out << ": " << ec.message() << "\n";
    return 1;
  }
  std::cout << "wrote " << written << " cases to " << out.string() << " (" << errors << " refused, "
            << pngs << " with PNG pixels)\n";
  return 0;
}

}  // namespace
}  // namespace quiltmark::golden

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: golden_corpus OUTPUT-FILE  (normally through `make golden`)\n";
    // 2 marks a wrong call, apart from the 1 that run returns when the work itself fails.
    return 2;
  }
  return quiltmark::golden::run(argv[1]);
}
