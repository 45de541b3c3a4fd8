#pragma once
// Marks the library's public API. The library is built with every other name hidden, so that
// a shared libquiltmark exports exactly what these headers declare.
#if defined(__GNUC__) || defined(__clang__)
#define QUILTMARK_API [[gnu::visibility("default")]]
#else
#define QUILTMARK_API
#endif
