#pragma once
// A header value of the form `type; name=value; ...` (Content-Type, a part's Content-Disposition).

#include <cstdint>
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

/// A parsed `type; name=value` header value. The parameters are kept as offsets into one copy
/// of the value, with names lower-cased and quoted values unquoted in place, so a value with
/// many parameters costs a small multiple of its own length.
class MediaType {
 public:
  std::string type;  ///< the text before the first ";", white space around it removed, lower-cased
  ParamsStatus status = ParamsStatus::ok;

  /// The value of parameter `name` (lower case), or nullopt.
  std::optional<std::string_view> param(std::string_view name) const;
  /// Number of distinct parameters kept: the first of each name, in the order they came.
  std::size_t paramCount() const { return params_.size(); }
  /// Name (lower case) and value of the kept parameter `i`.
  std::pair<std::string_view, std::string_view> paramAt(std::size_t i) const;

 private:
  friend MediaType parseMediaType(std::string_view value);
  struct Span {
    std::uint32_t nameAt, nameLen, valueAt, valueLen;
  };
  std::string_view slice(std::uint32_t at, std::uint32_t len) const { return std::string_view(text_).substr(at, len); }

  std::string text_;           // the parameter text, rewritten in place
  std::vector<Span> params_;
};

/// Parses `value`; the parameters follow RFC 9110 5.6.6 (token or quoted-string values), with
/// white space allowed around "=" as RFC 2045 allows it, and stop at the first fault. Repeated
/// names are found by sorting, so the cost is n log n in the number of parameters.
MediaType parseMediaType(std::string_view value);

}  // namespace web
