/*
 * Turns finished requests into counter updates and turns the counters of all threads into one text
 * page. CountRequest runs on the thread that owns its ThreadMetrics and picks array slots by
 * route, status and latency; Render may run while other threads go on counting, and adds up the
 * same slot across the threads. Nothing is locked and the reads are relaxed, so a page is not a
 * snapshot of one instant: figures read later in Render may include requests that earlier ones
 * missed.
 */
#include "tool/serve/serve_metrics.hpp"

#include <algorithm>

#include "base/strfmt.hpp"

namespace quiltmark::cli {
namespace {

// The help text is written unescaped, so it must hold no line break or backslash.
void header(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void sample(std::string& out, std::string_view name, uint64_t value) {
  out.append(name).append(" ").append(std::to_string(value)).append("\n");
}

}  // namespace

// The names become label values in Render, which casts the indexes 0 to 5 back to Route; the
// enumerators must therefore stay contiguous from 0 and agree with kRouteCount.
std::string_view RouteName(Route route) {
  switch (route) {
    case Route::Icon:
      return "icon";
    case Route::Healthz:
      return "healthz";
    case Route::Readyz:
      return "readyz";
    case Route::Metrics:
      return "metrics";
    case Route::Playground:
      return "playground";
    case Route::Other:
      break;
  }
  return "other";
}

void ThreadMetrics::CountRequest(Route route, unsigned status, double seconds) noexcept {
  // A status missing from kStatusCodes gets no slot and is left out of the request counter, but
  // its latency is still recorded below, so the histogram's count can exceed the sum of the
  // requests.
  const auto code = std::find(kStatusCodes.begin(), kStatusCodes.end(), status);
  if (code != kStatusCodes.end()) {
    requests_[static_cast<std::size_t>(route)]
             [static_cast<std::size_t>(code - kStatusCodes.begin())]
                 .Add(1);
  }
  // Finds the first bound not below the time, which makes bounds inclusive: 0.001 s falls in slot
  // 3 (0.001), 0.003 s in slot 5 (0.005), and 12 s is past the last bound, in the extra slot 16
  // that becomes +Inf.
  const auto bucket = std::lower_bound(kLatencyBuckets.begin(), kLatencyBuckets.end(), seconds);
  latency_[static_cast<std::size_t>(bucket - kLatencyBuckets.begin())].Add(1);
  // Kept as whole nanoseconds so that an integer counter can hold the sum. A negative time counts
  // as 0, since converting a negative double to an unsigned integer is undefined.
  latencyNanos_.Add(static_cast<uint64_t>(std::max(0.0, seconds) * 1e9));
}

Metrics::Metrics(std::size_t threads) {
  // At least one element, so that Thread(0) is valid even when 0 threads are asked for. The
  // elements are held by pointer because atomics can be neither copied nor moved, which resizing a
  // vector of them would require.
  threads_.resize(std::max<std::size_t>(threads, 1));
  for (auto& t : threads_) t = std::make_unique<ThreadMetrics>();
}

std::string Metrics::Render(const ResponseCache& cache) const {
  // Sums one plain counter over the threads, chosen by member pointer; the array counters are
  // summed in their own loops.
  auto total = [this](auto member) {
    uint64_t sum = 0;
    for (const auto& t : threads_) sum += ((*t).*member).Get();
    return sum;
  };
  std::string out;
  out.reserve(4096);

  header(out, "quiltmark_http_requests_total", "counter",
         "Requests answered, by route and status.");
  for (std::size_t r = 0; r < kRouteCount; ++r) {
    for (std::size_t c = 0; c < kStatusCodes.size(); ++c) {
      uint64_t n = 0;
      for (const auto& t : threads_) n += t->requests_[r][c].Get();
      // A pair of route and status appears only once it has been counted, which spares the page up
      // to 78 lines of zeros.
      if (n == 0) continue;
      out.append("quiltmark_http_requests_total{route=\"")
          .append(RouteName(static_cast<Route>(r)))
          .append("\",code=\"")
          .append(std::to_string(kStatusCodes[c]))
          .append("\"} ")
          .append(std::to_string(n))
          .append("\n");
    }
  }

  header(out, "quiltmark_http_request_duration_seconds", "histogram",
         "Time from a request's arrival to its answer being handed to the connection.");
  // Declared outside the loop because each bucket must include those below it: slots holding 2, 3
  // and 0 are written as 2, 5 and 5.
  uint64_t cumulative = 0;
  for (std::size_t b = 0; b <= kLatencyBuckets.size(); ++b) {
    for (const auto& t : threads_) cumulative += t->latency_[b].Get();
    out.append("quiltmark_http_request_duration_seconds_bucket{le=\"")
        .append(b < kLatencyBuckets.size() ? util::FormatShortest(kLatencyBuckets[b]) : "+Inf")
        .append("\"} ")
        .append(std::to_string(cumulative))
        .append("\n");
  }
  out.append("quiltmark_http_request_duration_seconds_sum ")
      .append(util::FormatShortest(static_cast<double>(total(&ThreadMetrics::latencyNanos_)) / 1e9))
      .append("\n");
  // Reuses the running total instead of reading the slots again, so the count equals the +Inf
  // bucket even if requests finish meanwhile.
  sample(out, "quiltmark_http_request_duration_seconds_count", cumulative);

  header(out, "quiltmark_http_response_bytes_total", "counter",
         "Bytes written to clients, headers included.");
  sample(out, "quiltmark_http_response_bytes_total", total(&ThreadMetrics::bytesOut_));

  header(out, "quiltmark_cache_hits_total", "counter", "Icon requests answered from the cache.");
  sample(out, "quiltmark_cache_hits_total", total(&ThreadMetrics::cacheHits_));
  header(out, "quiltmark_cache_misses_total", "counter",
         "Icon requests the cache could not answer.");
  sample(out, "quiltmark_cache_misses_total", total(&ThreadMetrics::cacheMisses_));
  // Taken once, so that the bytes and entries below come from the same call.
  const ResponseCache::Usage usage = cache.CurrentUsage();
  header(out, "quiltmark_cache_bytes", "gauge",
         "Bytes of memory held by the response cache, its bookkeeping included.");
  sample(out, "quiltmark_cache_bytes", usage.bytes);
  header(out, "quiltmark_cache_entries", "gauge", "Icons held by the response cache.");
  sample(out, "quiltmark_cache_entries", usage.entries);
  header(out, "quiltmark_settings_memo_bytes", "gauge",
         "Bytes, at most, of the resolved settings each I/O thread keeps for 64 queries.");
  sample(out, "quiltmark_settings_memo_bytes", total(&ThreadMetrics::memoBytes_));

  // The three shared gauges are signed and are clamped at 0 before the cast, as -1 would otherwise
  // be written as 18446744073709551615.
  header(out, "quiltmark_http_connections_open", "gauge", "Client connections open.");
  sample(out, "quiltmark_http_connections_open",
         static_cast<uint64_t>(std::max<int64_t>(0, connectionsOpen.load())));
  header(out, "quiltmark_http_connections_rejected_total", "counter",
         "Connections beyond the connection limit answered 503 and closed.");
  sample(out, "quiltmark_http_connections_rejected_total", total(&ThreadMetrics::rejected_));
  header(out, "quiltmark_http_connections_reading", "gauge",
         "Connections part-way through a request.");
  sample(out, "quiltmark_http_connections_reading",
         static_cast<uint64_t>(std::max<int64_t>(0, connectionsReading.load())));
  header(out, "quiltmark_http_connections_reading_closed_total", "counter",
         "Connections closed part-way through a request, the oldest beyond the reading limit.");
  sample(out, "quiltmark_http_connections_reading_closed_total",
         total(&ThreadMetrics::readingClosed_));
  header(out, "quiltmark_http_requests_in_flight", "gauge",
         "Requests read whole and not yet answered.");
  sample(out, "quiltmark_http_requests_in_flight",
         static_cast<uint64_t>(std::max<int64_t>(0, requestsInFlight.load())));

  header(out, "quiltmark_signature_refusals_total", "counter",
         "Icon requests refused (403) for their signature, by reason.");
  // Unlike the request counter, reasons with a count of 0 are written too. The index is the
  // SignatureRefusal value used when counting, so the names must keep the order of that enum.
  for (std::size_t why = 0; why < kSignatureRefusalNames.size(); ++why) {
    uint64_t n = 0;
    for (const auto& t : threads_) n += t->signatureRefusals_[why].Get();
    out.append("quiltmark_signature_refusals_total{reason=\"")
        .append(kSignatureRefusalNames[why])
        .append("\"} ")
        .append(std::to_string(n))
        .append("\n");
  }
  return out;
}

}  // namespace quiltmark::cli
