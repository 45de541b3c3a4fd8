#include "tool/serve/content_coding.hpp"

#include <brotli/encode.h>
#include <zlib.h>

#include <cstdint>
#include <limits>
#include <utility>

namespace quiltmark::cli {
namespace {

Result<std::string> gzip(std::string_view body) {
  if (body.size() > std::numeric_limits<uInt>::max()) {
    return Fail(Error("gzip: the body is too large"));
  }
  // The smallest window that holds the whole body (with zlib's look-ahead of 262 bytes) finds
  // every match the largest would, and a small body's encoder then sets up far less memory:
  // most of what compressing an icon costs. 16 more window bits ask for the gzip wrapper.
  int window = 9;
  while (window < 15 && (std::size_t{1} << window) < body.size() + 262) ++window;
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, window + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return Fail(Error("gzip: cannot start the encoder"));
  }
  // deflateBound leaves room for the gzip header and trailer too.
  std::string out(deflateBound(&z, static_cast<uLong>(body.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  const auto written = z.total_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return Fail(Error("gzip: the encoder failed"));
  out.resize(written);
  return out;
}

Result<std::string> brotli(std::string_view body) {
  // The smallest window that holds the whole body: the same output as a larger one, with less
  // memory for the encoder and the client's decoder.
  int window = BROTLI_MIN_WINDOW_BITS;
  while (window < BROTLI_MAX_WINDOW_BITS && (std::size_t{1} << window) - 16 < body.size()) {
    ++window;
  }
  std::size_t size = BrotliEncoderMaxCompressedSize(body.size());
  if (size == 0) return Fail(Error("brotli: the body is too large"));
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, window, BROTLI_MODE_TEXT, body.size(),
                             reinterpret_cast<const uint8_t*>(body.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return Fail(Error("brotli: the encoder failed"));
  }
  out.resize(size);
  return out;
}

}  // namespace

std::string_view CodingName(ContentCoding coding) {
  switch (coding) {
    case ContentCoding::Gzip:
      return "gzip";
    case ContentCoding::Brotli:
      return "br";
    case ContentCoding::Identity:
      break;
  }
  return {};
}

const std::string& CoderVersion(ContentCoding coding) {
  static const std::string zlib = zlibVersion();
  static const std::string brotli = [] {
    const uint32_t v = BrotliEncoderVersion();  // 0xMMMmmmppp, as the library packs it
    return std::to_string(v >> 24) + "." + std::to_string((v >> 12) & 0xFFF) + "." +
           std::to_string(v & 0xFFF);
  }();
  static const std::string none;
  switch (coding) {
    case ContentCoding::Gzip:
      return zlib;
    case ContentCoding::Brotli:
      return brotli;
    case ContentCoding::Identity:
      break;
  }
  return none;
}

std::string CodedETag(std::string_view etag, ContentCoding coding) {
  if (coding == ContentCoding::Identity || etag.size() < 2) return std::string(etag);
  const std::string& version = CoderVersion(coding);
  std::string tag;
  tag.reserve(etag.size() + 16);
  tag.append(etag.substr(0, etag.size() - 1));
  tag += '-';
  tag += CodingName(coding);
  tag += '-';
  tag += version;
  tag += etag.back();
  return tag;
}

std::shared_ptr<IconEntry> CodedEntry(const IconEntry& plain, ContentCoding coding,
                                      std::string body) {
  return std::make_shared<IconEntry>(IconEntry{.body = std::move(body),
                                               .etag = CodedETag(plain.etag, coding),
                                               .format = plain.format,
                                               .coding = coding,
                                               .facts = plain.facts});
}

Result<std::string> Compress(std::string_view body, ContentCoding coding) {
  switch (coding) {
    case ContentCoding::Gzip:
      return gzip(body);
    case ContentCoding::Brotli:
      return brotli(body);
    case ContentCoding::Identity:
      break;
  }
  return std::string(body);
}

}  // namespace quiltmark::cli
