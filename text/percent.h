#pragma once
// Percent-decoding (RFC 3986 2.1).

#include <string>
#include <string_view>

namespace text {

/// Decodes "%HH" escapes (either case) into `out`; with `plusAsBlank`, "+" becomes a blank.
/// Returns false on a "%" not followed by two hexadecimal digits.
bool percentDecode(std::string_view in, std::string& out, bool plusAsBlank);

}  // namespace text
