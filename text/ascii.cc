#include "text/ascii.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace text {

std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

bool parseDecimal(std::string_view s, std::int64_t& out) {
  if (s.empty()) return false;
  std::int64_t v = 0;
  for (char c : s) {
    if (!isDigit(static_cast<unsigned char>(c))) return false;
    int d = c - '0';
    if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

char* putDecimal(char* at, std::uint64_t v, int width) {
  char* end = std::to_chars(at, at + kDecimalMax, v).ptr;
  const auto n = static_cast<int>(end - at);
  if (n >= width) return end;
  // Moved up behind the zeros in front.
  const auto zeros = static_cast<std::size_t>(std::min(width, static_cast<int>(kDecimalMax)) - n);
  std::memmove(at + zeros, at, static_cast<std::size_t>(n));
  std::memset(at, '0', zeros);
  return end + zeros;
}

}  // namespace text
