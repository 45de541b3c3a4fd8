#pragma once
// A C stream whose bytes the test can read back, for code that writes to a FILE*.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quiltmark::cli {

struct CapturedStream {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&data, &size);

  CapturedStream() = default;
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;
  ~CapturedStream() {
    if (f) std::fclose(f);
    std::free(data);
  }
  std::string text() {
    std::fflush(f);
    return std::string(data, size);
  }
};

}  // namespace quiltmark::cli
