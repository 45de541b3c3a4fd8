#pragma once
// Compressing an answer's body once per coding (background_coding.hpp says where): gzip through
// zlib at its best level, Brotli at its best quality. Text answers shrink several-fold; images
// are never passed here, their formats being compressed already.
#include <string>
#include <string_view>

#include "quiltmark/errors.hpp"
#include "tool/serve/response_cache.hpp"
#include "tool/serve/serve_text.hpp"

namespace quiltmark::cli {

// The Content-Encoding name of a coding ("gzip", "br"), empty for identity.
std::string_view CodingName(ContentCoding coding);

// The version of the library that writes a coding ("1.2.13" for zlib), empty for identity.
const std::string& CoderVersion(ContentCoding coding);

// The entity tag of the coded form of an answer whose identity form has `etag` (with quotes):
// the coding's name and its encoder's version added inside the quotes (`"…-br-1.0.9"`), so that
// the forms never share a tag, and an encoder that compresses differently makes a new one.
std::string CodedETag(std::string_view etag, ContentCoding coding);

// The entry of `plain`'s answer in `coding` with `body`, its bytes so coded (none for a 304):
// the coded tag, and the format and kind of `plain`.
std::shared_ptr<IconEntry> CodedEntry(const IconEntry& plain, ContentCoding coding,
                                      std::string body = {});

// `body` in the coding; identity gives it unchanged. Fails only when the encoder does.
Result<std::string> Compress(std::string_view body, ContentCoding coding);

}  // namespace quiltmark::cli
