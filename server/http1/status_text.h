#pragma once
// Reason phrases of HTTP status codes.

#include <string_view>

namespace web {

/// The standard reason phrase of `code` (RFC 9110 15), or an empty text for an unknown code.
std::string_view statusText(int code);

}  // namespace web
