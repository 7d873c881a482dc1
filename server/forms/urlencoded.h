#pragma once
// URL-encoded name/value lists (queries and form bodies).

#include <optional>
#include <string>
#include <string_view>

#include "text/percent.h"

namespace web {

/// The rules of URL-encoded text: pieces split at "&", empty pieces skipped, a piece holding ";"
/// or a malformed escape dropped, name and value split at the first "=", "+" read as a blank.
/// Calls `take(name, value)` with every piece that decodes, in order, until it returns false.
/// The views are valid during the call only.
template <class Take>
void forEachUrlPair(std::string_view text, Take&& take);

/// The first value of `name` (exact, case-sensitive) in URL-encoded `text`, decoded, or
/// nullopt. The pieces up to the match are looked at one at a time and only names of a length
/// that can match are decoded: nothing is kept, so a list of many short pieces costs no more
/// than its own bytes.
std::optional<std::string> findUrlValue(std::string_view text, std::string_view name);

/// URL-encoded text looked up in place (see findUrlValue); the text must outlive this view.
class UrlValues {
 public:
  explicit UrlValues(std::string_view text = {}) : text_(text) {}
  /// The first value of `name`, or an empty text.
  std::string get(std::string_view name) const { return findUrlValue(text_, name).value_or(std::string()); }
  /// True when `name` has at least one value.
  bool has(std::string_view name) const { return findUrlValue(text_, name).has_value(); }

 private:
  std::string_view text_;
};

// ---- implementation ----------------------------------------------------------------------------

/// Splits URL-encoded `text` into pieces: calls `take(rawName, rawValue)`, still encoded, with
/// every piece that is not empty and holds no ";", until it returns false.
template <class Take>
void forEachUrlPiece(std::string_view text, Take&& take) {
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (piece.empty() || piece.find(';') != std::string_view::npos) continue;
    std::size_t eq = piece.find('=');
    if (!take(piece.substr(0, eq), eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1))) return;
  }
}

template <class Take>
void forEachUrlPair(std::string_view text, Take&& take) {
  std::string name, value;
  forEachUrlPiece(text, [&](std::string_view rawName, std::string_view rawValue) {
    name.clear();
    value.clear();
    if (!text::percentDecode(rawName, name, true) || !text::percentDecode(rawValue, value, true)) return true;
    return take(std::string_view(name), std::string_view(value));
  });
}

}  // namespace web
