#include "server/forms/urlencoded.h"

#include "text/ascii.h"

namespace web {

bool percentDecode(std::string_view in, std::string& out, bool plusAsBlank) {
  out.reserve(out.size() + in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      if (i + 2 >= in.size()) return false;
      int hi = text::hexDigitValue(in[i + 1]), lo = text::hexDigitValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plusAsBlank) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return true;
}

std::optional<std::string> findUrlValue(std::string_view text, std::string_view name) {
  std::optional<std::string> found;
  std::string decoded;
  forEachUrlPiece(text, [&](std::string_view rawName, std::string_view rawValue) {
    // Decoding turns three bytes into one at most, so only names of fitting length can match.
    if (rawName.size() < name.size() || rawName.size() > 3 * name.size()) return true;
    decoded.clear();
    if (!percentDecode(rawName, decoded, true) || decoded != name) return true;
    std::string value;
    if (!percentDecode(rawValue, value, true)) return true;
    found = std::move(value);
    return false;
  });
  return found;
}

}  // namespace web
