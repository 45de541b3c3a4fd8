#pragma once
// The rasteriser's third stage: what each run of a row shows once later shapes cover earlier
// ones, added to the pixel sums with the background between. Internal to
// src/renderer/png/raster/png_raster.cpp.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "renderer/png/raster/png_raster_scan.hpp"

namespace quiltmark::renderer::raster {
namespace {

struct Interval {
  int64_t a, b;
};

// Resolves one row's runs, later shapes covering earlier ones, and adds the visible parts to
// the pixel sums. Walking from the last shape back, each run claims what is still uncovered
// (a sorted list of intervals, edited in place); what no shape claims shows the background.
// A clipped row shows only its columns [lo, hi): the samples outside are transparent and add
// nothing. A row that is not clipped takes the other instance, which has no bounds to keep.
template <bool kClipped>
void resolveRow(const std::vector<Span>& spans, const std::vector<PreparedShape>& shapes,
                std::vector<Interval>& uncovered, Acc* diff, const RunSteps& bg, int64_t width,
                int64_t lo = 0, int64_t hi = 0) {
  auto add = [&](int64_t a, int64_t b, const RunSteps& col) {
    if constexpr (kClipped) {
      a = std::max(a, lo);
      b = std::min(b, hi);
      if (a >= b) return;
    }
    addRun(diff, a, b, col);
  };
  // Runs that do not overlap, as in a row crossing shapes of different cells, are each shown
  // whole with the background between them; they only need putting in order.
  constexpr size_t kSorted = 24;
  if (spans.size() <= kSorted) {
    uint8_t order[kSorted];
    size_t m = 0;
    for (size_t k = 0; k < spans.size(); ++k) {
      size_t t = m++;
      for (; t > 0 && spans[order[t - 1]].a > spans[k].a; --t) order[t] = order[t - 1];
      order[t] = static_cast<uint8_t>(k);
    }
    bool apart = true;
    for (size_t t = 1; t < m && apart; ++t) apart = spans[order[t - 1]].b <= spans[order[t]].a;
    if (apart) {
      int64_t x = 0;
      for (size_t t = 0; t < m; ++t) {
        const Span& sp = spans[order[t]];
        if (sp.a > x) add(x, sp.a, bg);
        add(sp.a, sp.b, shapes[sp.shape].steps);
        x = sp.b;
      }
      if (x < width) add(x, width, bg);
      return;
    }
  }
  // Each run removes at least one interval and adds at most two.
  if (uncovered.size() < spans.size() + 2) uncovered.resize(spans.size() + 2);
  Interval* un = uncovered.data();
  size_t n = 1;
  // What lies outside the clip is never uncovered, so no run or background reaches it.
  un[0] = kClipped ? Interval{lo, hi} : Interval{0, width};
  for (size_t k = spans.size(); k-- > 0 && n > 0;) {
    const Span sp = spans[k];
    size_t i = 0;
    while (i < n && un[i].b <= sp.a) ++i;
    if (i == n || un[i].a >= sp.b) continue;
    size_t j = i;
    while (j + 1 < n && un[j + 1].a < sp.b) ++j;
    const RunSteps& col = shapes[sp.shape].steps;
    for (size_t t = i; t <= j; ++t) {
      addRun(diff, std::max(un[t].a, sp.a), std::min(un[t].b, sp.b), col);
    }
    // What stays uncovered of the first and last intervals the run meets replaces them all.
    const Interval first = un[i], last = un[j];
    const bool keepLeft = first.a<sp.a, keepRight = last.b> sp.b;
    const size_t np = size_t{keepLeft} + size_t{keepRight};
    const size_t removed = j - i + 1;
    if (np < removed) {
      for (size_t t = j + 1; t < n; ++t) un[t - (removed - np)] = un[t];
    } else if (np > removed) {
      for (size_t t = n; t-- > j + 1;) un[t + 1] = un[t];
    }
    if (keepLeft) un[i] = {first.a, sp.a};
    if (keepRight) un[i + np - 1] = {sp.b, last.b};
    n = n - removed + np;
  }
  for (size_t t = 0; t < n; ++t) addRun(diff, un[t].a, un[t].b, bg);
}

}  // namespace
}  // namespace quiltmark::renderer::raster
