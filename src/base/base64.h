// Base64 in the standard alphabet (RFC 4648: A-Z, a-z, 0-9, "+", "/") with "=" padding and no
// line breaks: the form in which files cross to the pages inside a command's JSON answer.
// Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace ombrel {

std::string base64_encode(std::string_view bytes);

}  // namespace ombrel
