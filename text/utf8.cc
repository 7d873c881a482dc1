/*
 * Decodes single UTF-8 sequences and tells printable code points by a binary search in a table of
 * unprintable ranges.
 */
#include "text/utf8.h"

#include <algorithm>
#include <iterator>

namespace text {
namespace {

struct Range {
  char32_t first, last;
};
constexpr Range kUnprintable[] = {
#include "text/unprintable_table.inc"
};

}  // namespace

bool isPrintable(char32_t cp) {
  const Range* end = std::end(kUnprintable);
  // Finds the first range that starts after cp, so only the one before it can hold cp. This needs
  // the table sorted and its ranges disjoint.
  const Range* it = std::upper_bound(std::begin(kUnprintable), end, cp,
                                     [](char32_t c, const Range& r) { return c < r.first; });
  if (it == std::begin(kUnprintable)) return true;
  --it;
  return cp > it->last;
}

std::size_t decodeUtf8(std::string_view s, char32_t& cp) {
  if (s.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // An overlong form falls below min: E0 80 80 gives 0, under 0x800. By now cp is already
  // overwritten, so it means nothing when 0 is returned.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace text
