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
  forEachUrlPair(text, [&](std::string_view n, std::string_view v) {
    if (n != name) return true;
    found.emplace(v);
    return false;
  });
  return found;
}

}  // namespace web
