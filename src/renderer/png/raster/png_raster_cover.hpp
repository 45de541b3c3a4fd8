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

// Rows with at most this many runs that do not overlap take the quick way of resolveRow.
constexpr size_t kSortedRuns = 24;

// The order by column of the last row's runs, as indices into its list, when they did not
// overlap: the rows of a band mostly cross the same shapes in the same order, so it is tried
// first on the next row. `count` is the length of that list, or kNone.
struct RowOrder {
  static constexpr size_t kNone = ~size_t{0};
  uint8_t order[kSortedRuns];
  size_t count = kNone;
};

// Resolves one row's runs, later shapes covering earlier ones, and adds the visible parts to
// the pixel sums. Walking from the last shape back, each run claims what is still uncovered
// (a sorted list of intervals, edited in place); what no shape claims shows the background.
// A clipped row shows only its columns [lo, hi): the samples outside are transparent and add
// nothing. A row that is not clipped takes the other instance, which has no bounds to keep and
// finds the row summed as background already (the caller adds a band's background at once):
// what it adds of a shape is the shape's colour less the background, and nothing elsewhere.
// `last` carries the order of one row's runs to the next (RowOrder).
template <bool kClipped>
void resolveRow(const std::vector<Span>& spans, const std::vector<PreparedShape>& shapes,
                std::vector<Interval>& uncovered, RowOrder& last, Acc* diff, const RunSteps& bg,
                int64_t width, int64_t lo = 0, int64_t hi = 0) {
  auto add = [&](int64_t a, int64_t b, const RunSteps& col) {
    if constexpr (kClipped) {
      a = std::max(a, lo);
      b = std::min(b, hi);
      if (a >= b) return;
    }
    addRun(diff, a, b, col);
  };
  // Runs that do not overlap, as in a row crossing shapes of different cells, are each shown
  // whole with the background between them: the row is summed as background, and each run adds
  // its colour less the background (the sums wrap, and come out exact). Whether they overlap
  // is seen in their order by column. An order in which each run ends before the next begins is
  // that order, so the last row's is taken whenever it passes that test, and the runs are sorted
  // only when it fails.
  const size_t m = spans.size();
  if (m <= kSortedRuns) {
    uint8_t* order = last.order;
    auto apartIn = [&] {
      for (size_t t = 1; t < m; ++t) {
        if (spans[order[t - 1]].b > spans[order[t]].a) return false;
      }
      return true;
    };
    bool apart = last.count == m && apartIn();
    if (!apart) {
      for (size_t k = 0; k < m; ++k) {
        size_t t = k;
        for (; t > 0 && spans[order[t - 1]].a > spans[k].a; --t) order[t] = order[t - 1];
        order[t] = static_cast<uint8_t>(k);
      }
      apart = apartIn();
      last.count = apart ? m : RowOrder::kNone;
    }
    if (apart) {
      if constexpr (kClipped) add(0, width, bg);
      for (const Span& sp : spans) add(sp.a, sp.b, shapes[sp.shape].over);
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
    const RunSteps& col = kClipped ? shapes[sp.shape].steps : shapes[sp.shape].over;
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
  if constexpr (kClipped) {
    for (size_t t = 0; t < n; ++t) addRun(diff, un[t].a, un[t].b, bg);
  }
}

}  // namespace
}  // namespace quiltmark::renderer::raster
