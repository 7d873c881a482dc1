#pragma once
// A header value of the form `type; name=value; ...` (Content-Type, a part's Content-Disposition).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

/// How the parameters of a header value parsed.
enum class ParamsStatus {
  ok,         ///< every parameter parsed
  invalid,    ///< a parameter could not be parsed; those before it are kept
  duplicate,  ///< one parameter name came twice with different values
};

/// A parsed `type; name=value` header value.
struct MediaType {
  std::string type;  ///< the text before the first ";", white space around it removed, lower-cased
  std::vector<std::pair<std::string, std::string>> params;  ///< names lower-cased, values unquoted
  ParamsStatus status = ParamsStatus::ok;

  /// The value of parameter `name` (lower case), or nullopt.
  std::optional<std::string_view> param(std::string_view name) const;
};

/// Parses `value`; the parameters follow RFC 9110 5.6.6 (token or quoted-string values), with
/// white space allowed around "=" as RFC 2045 allows it, and stop at the first fault.
MediaType parseMediaType(std::string_view value);

}  // namespace web
