#pragma once
// The server's counters, kept per I/O thread so that counting never contends, and summed
// into the Prometheus text format when /metrics is asked.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tool/serve/response_cache.hpp"
#include "tool/serve/serve_signing.hpp"

namespace quiltmark::cli {

enum class Route : uint8_t { Icon, Healthz, Readyz, Metrics, Playground, Other };
inline constexpr std::size_t kRouteCount = 6;
std::string_view RouteName(Route route);

// The status codes the server answers with, in the order they are listed.
inline constexpr std::array<unsigned, 13> kStatusCodes = {200, 304, 400, 403, 404, 405, 408,
                                                          413, 414, 431, 500, 501, 503};

// Upper bounds of the latency histogram's buckets, in seconds (+Inf follows).
inline constexpr std::array<double, 16> kLatencyBuckets = {
    0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
    0.05,   0.1,     0.25,   0.5,   1,      2.5,   5,    10};

// A counter written by one thread only and read by any: no read-modify-write is needed.
class OwnedCounter {
 public:
  void Add(uint64_t n) noexcept {
    value_.store(value_.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
  }
  uint64_t Get() const noexcept { return value_.load(std::memory_order_relaxed); }
  void Set(uint64_t n) noexcept { value_.store(n, std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> value_{0};
};

// What one I/O thread counts.
class ThreadMetrics {
 public:
  void CountRequest(Route route, unsigned status, double seconds) noexcept;
  void CountBytesOut(uint64_t bytes) noexcept { bytesOut_.Add(bytes); }
  void CountCacheHit() noexcept { cacheHits_.Add(1); }
  void CountCacheMiss() noexcept { cacheMisses_.Add(1); }
  void CountRejectedConnection() noexcept { rejected_.Add(1); }
  void CountReadingClosed() noexcept { readingClosed_.Add(1); }
  void SetMemoBytes(uint64_t bytes) noexcept { memoBytes_.Set(bytes); }
  void CountSignatureRefusal(SignatureRefusal why) noexcept {
    signatureRefusals_[static_cast<std::size_t>(why)].Add(1);
  }

 private:
  friend class Metrics;
  std::array<std::array<OwnedCounter, kStatusCodes.size()>, kRouteCount> requests_;
  std::array<OwnedCounter, kLatencyBuckets.size() + 1> latency_;  // not cumulative
  OwnedCounter latencyNanos_;
  OwnedCounter bytesOut_;
  OwnedCounter cacheHits_;
  OwnedCounter cacheMisses_;
  OwnedCounter rejected_;
  OwnedCounter readingClosed_;
  OwnedCounter memoBytes_;  // a gauge
  std::array<OwnedCounter, kSignatureRefusalNames.size()> signatureRefusals_;
};

class Metrics {
 public:
  explicit Metrics(std::size_t threads);

  ThreadMetrics& Thread(std::size_t index) { return *threads_[index]; }

  // Gauges shared by every thread.
  std::atomic<int64_t> connectionsOpen{0};  // within --max-connections
  std::atomic<int64_t> connectionsReading{0};
  std::atomic<int64_t> requestsInFlight{0};

  // Every counter and gauge in the Prometheus text format (version 0.0.4).
  std::string Render(const ResponseCache& cache) const;

 private:
  std::vector<std::unique_ptr<ThreadMetrics>> threads_;
};

}  // namespace quiltmark::cli
