#pragma once
// Operating-system failures as error values: "what: reason", the reason in lower case.
#include <string>
#include <string_view>

#include "quiltmark/errors.hpp"

namespace quiltmark::cli {

// The description of an errno value, first letter in lower case ("no such file or directory").
std::string ErrnoText(int errnum);

// An error "what: <errno text>"; with an empty `what` only the errno text.
Error SystemError(std::string_view what, int errnum);

}  // namespace quiltmark::cli
