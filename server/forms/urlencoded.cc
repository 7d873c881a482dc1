#include "server/forms/urlencoded.h"

#include "text/ascii.h"

namespace web {

std::string_view UrlValues::get(std::string_view name) const {
  for (const auto& [n, v] : pairs_)
    if (n == name) return v;
  return {};
}

bool UrlValues::has(std::string_view name) const {
  for (const auto& p : pairs_)
    if (p.first == name) return true;
  return false;
}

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

void parseUrlEncoded(std::string_view text, UrlValues& values) {
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (piece.empty() || piece.find(';') != std::string_view::npos) continue;
    std::size_t eq = piece.find('=');
    std::string_view rawName = piece.substr(0, eq);
    std::string_view rawValue = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    std::string name, value;
    if (!percentDecode(rawName, name, true) || !percentDecode(rawValue, value, true)) continue;
    values.add(std::move(name), std::move(value));
  }
}

}  // namespace web
