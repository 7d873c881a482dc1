#include "server/forms/media_type.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "text/ascii.h"

namespace web {
namespace {

void skipWhite(std::string_view s, std::size_t& i) {
  while (i < s.size() && text::isBlank(s[i])) ++i;
}

std::size_t skipToken(std::string_view s, std::size_t i) {
  while (i < s.size() && text::isTokenChar(s[i])) ++i;
  return i;
}

// RFC 9110 5.6.4: quoted-string, with `i` on the opening quote. The unquoted value is written
// over the text from the opening quote on (it is never longer than what it is read from);
// returns its length, or nullopt when the string does not end or holds a control character.
std::optional<std::size_t> unquoteInPlace(std::string& s, std::size_t& i) {
  const std::size_t start = i;
  std::size_t w = start;
  for (++i; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      ++i;
      return w - start;
    }
    if (c == '\\') {
      if (++i == s.size()) return std::nullopt;
      c = static_cast<unsigned char>(s[i]);
    }
    if ((c < 0x20 && c != '\t') || c == 0x7f) return std::nullopt;
    s[w++] = static_cast<char>(c);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> MediaType::param(std::string_view name) const {
  for (const Span& p : params_)
    if (slice(p.nameAt, p.nameLen) == name) return slice(p.valueAt, p.valueLen);
  return std::nullopt;
}

std::pair<std::string_view, std::string_view> MediaType::paramAt(std::size_t i) const {
  const Span& p = params_[i];
  return {slice(p.nameAt, p.nameLen), slice(p.valueAt, p.valueLen)};
}

MediaType parseMediaType(std::string_view value) {
  MediaType mt;
  std::size_t semi = value.find(';');
  std::string_view type = value.substr(0, semi);
  mt.type = text::toLowerAscii(text::trimBlanks(type));
  if (semi == std::string_view::npos) return mt;
  if (value.size() - semi > std::numeric_limits<std::uint32_t>::max()) {
    mt.status = ParamsStatus::invalid;
    return mt;
  }

  // Every parameter up to the first fault, in order; repeats are sorted out afterwards.
  std::string& s = mt.text_;
  s.assign(value.substr(semi));
  std::vector<MediaType::Span> all;
  ParamsStatus status = ParamsStatus::invalid;
  // parameters = *( OWS ";" OWS [ parameter ] )
  std::size_t i = 0;
  for (;;) {
    skipWhite(s, i);
    if (i == s.size()) {
      status = ParamsStatus::ok;
      break;
    }
    if (s[i] != ';') break;
    ++i;
    skipWhite(s, i);
    if (i == s.size() || s[i] == ';') continue;
    std::size_t nameAt = i;
    i = skipToken(s, i);
    std::size_t nameLen = i - nameAt;
    if (nameLen == 0) break;
    for (std::size_t k = nameAt; k < i; ++k) s[k] = text::lowerAscii(s[k]);
    skipWhite(s, i);
    if (i == s.size() || s[i] != '=') break;
    ++i;
    skipWhite(s, i);
    std::size_t valueAt = i, valueLen;
    if (i < s.size() && s[i] == '"') {
      std::optional<std::size_t> len = unquoteInPlace(s, i);
      if (!len) break;
      valueLen = *len;
    } else {
      i = skipToken(s, i);
      valueLen = i - valueAt;
      if (valueLen == 0) break;
    }
    skipWhite(s, i);
    if (i < s.size() && s[i] != ';') break;
    all.push_back({static_cast<std::uint32_t>(nameAt), static_cast<std::uint32_t>(nameLen),
                   static_cast<std::uint32_t>(valueAt), static_cast<std::uint32_t>(valueLen)});
  }

  // A single parameter has nothing to be repeated against.
  if (all.size() < 2) {
    mt.params_ = std::move(all);
    mt.status = status;
    return mt;
  }

  // Sort the positions by name (then by position), so each name's first occurrence leads its
  // group; a later one with another value is a conflict, and the earliest conflict decides,
  // as if the parameters had been checked one by one in order.
  auto name = [&](std::uint32_t k) { return mt.slice(all[k].nameAt, all[k].nameLen); };
  auto val = [&](std::uint32_t k) { return mt.slice(all[k].valueAt, all[k].valueLen); };
  std::vector<std::uint32_t> order(all.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    int c = name(a).compare(name(b));
    return c != 0 ? c < 0 : a < b;
  });
  std::vector<bool> repeat(all.size(), false);
  std::size_t end = all.size();  // parameters from the first conflict on are not kept
  for (std::size_t g = 0; g < order.size();) {
    std::size_t h = g + 1;
    for (; h < order.size() && name(order[h]) == name(order[g]); ++h) {
      repeat[order[h]] = true;
      if (val(order[h]) != val(order[g])) end = std::min<std::size_t>(end, order[h]);
    }
    g = h;
  }
  if (end < all.size()) status = ParamsStatus::duplicate;
  for (std::size_t k = 0; k < end; ++k)
    if (!repeat[k]) mt.params_.push_back(all[k]);
  mt.status = status;
  return mt;
}

}  // namespace web
