#pragma once
// Percent-decoding and URL-encoded name/value lists (queries and form bodies).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

/// Name/value pairs in the order received; a name may repeat.
class UrlValues {
 public:
  /// The first value of `name` (exact, case-sensitive), or an empty view.
  std::string_view get(std::string_view name) const;
  /// True when `name` has at least one value.
  bool has(std::string_view name) const;
  void add(std::string name, std::string value) { pairs_.emplace_back(std::move(name), std::move(value)); }
  const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

/// Decodes "%HH" escapes (either case) into `out`; with `plusAsBlank`, "+" becomes a blank.
/// Returns false on a "%" not followed by two hexadecimal digits.
bool percentDecode(std::string_view in, std::string& out, bool plusAsBlank);

/// Parses URL-encoded text into `values`: pieces split at "&", empty pieces skipped, a piece
/// holding ";" or a malformed escape dropped, name and value split at the first "=", "+" read
/// as a blank.
void parseUrlEncoded(std::string_view text, UrlValues& values);

}  // namespace web
