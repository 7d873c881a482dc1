#include "server/forms/media_type.h"

#include "text/ascii.h"

namespace web {
namespace {

void skipWhite(std::string_view s, std::size_t& i) {
  while (i < s.size() && text::isBlank(s[i])) ++i;
}

std::string_view token(std::string_view s, std::size_t& i) {
  std::size_t start = i;
  while (i < s.size() && text::isTokenChar(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(start, i - start);
}

// RFC 9110 5.6.4: quoted-string, with `i` on the opening quote. False when it does not end or
// holds a control character.
bool quotedString(std::string_view s, std::size_t& i, std::string& out) {
  for (++i; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\') {
      if (++i == s.size()) return false;
      c = static_cast<unsigned char>(s[i]);
    }
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    out += static_cast<char>(c);
  }
  return false;
}

}  // namespace

std::optional<std::string_view> MediaType::param(std::string_view name) const {
  for (const auto& [n, v] : params)
    if (n == name) return v;
  return std::nullopt;
}

MediaType parseMediaType(std::string_view value) {
  MediaType mt;
  std::size_t semi = value.find(';');
  std::string_view type = value.substr(0, semi);
  type = text::trimBlanks(type);
  mt.type = text::toLowerAscii(type);
  if (semi == std::string_view::npos) return mt;

  // parameters = *( OWS ";" OWS [ parameter ] )
  std::size_t i = semi;
  for (;;) {
    skipWhite(value, i);
    if (i == value.size()) return mt;
    if (value[i] != ';') break;
    ++i;
    skipWhite(value, i);
    if (i == value.size() || value[i] == ';') continue;
    std::string_view name = token(value, i);
    if (name.empty()) break;
    skipWhite(value, i);
    if (i == value.size() || value[i] != '=') break;
    ++i;
    skipWhite(value, i);
    std::string v;
    if (i < value.size() && value[i] == '"') {
      if (!quotedString(value, i, v)) break;
    } else {
      v = token(value, i);
      if (v.empty()) break;
    }
    skipWhite(value, i);
    if (i < value.size() && value[i] != ';') break;
    std::string key = text::toLowerAscii(name);
    if (auto seen = mt.param(key)) {
      if (*seen != v) {
        mt.status = ParamsStatus::duplicate;
        return mt;
      }
      continue;
    }
    mt.params.emplace_back(std::move(key), std::move(v));
  }
  mt.status = ParamsStatus::invalid;
  return mt;
}

}  // namespace web
