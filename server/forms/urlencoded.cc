#include "server/forms/urlencoded.h"

namespace web {

std::optional<std::string> findUrlValue(std::string_view text, std::string_view name) {
  std::optional<std::string> found;
  std::string decoded;
  forEachUrlPiece(text, [&](std::string_view rawName, std::string_view rawValue) {
    // Decoding turns three bytes into one at most, so only names of fitting length can match.
    if (rawName.size() < name.size() || rawName.size() > 3 * name.size()) return true;
    decoded.clear();
    if (!text::percentDecode(rawName, decoded, true) || decoded != name) return true;
    std::string value;
    if (!text::percentDecode(rawValue, value, true)) return true;
    found = std::move(value);
    return false;
  });
  return found;
}

}  // namespace web
