#pragma once
#include <string>
#include <string_view>

namespace quiltmark::util {

// The text between double quotes with backslash escapes: \" and \\; \a \b \f \n \r \t \v;
// \xNN for other bytes below 32, for 127 and for every byte that is not valid UTF-8;
// \uNNNN / \UNNNNNNNN for other non-printable characters; printable characters unchanged.
std::string Quote(std::string_view text);

}  // namespace quiltmark::util
