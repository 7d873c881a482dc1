/*
 * Lowers ASCII letters and converts between decimal text and 64-bit numbers, keeping no state; a
 * failed parse leaves the output as it was.
 */
#include "text/ascii.h"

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
    // Tested before multiplying, which could overflow: after 922337203685477580 a 7 passes, an 8
    // fails.
    if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

char* putDecimal(char* at, std::uint64_t v) { return std::to_chars(at, at + kDecimalMax, v).ptr; }

char* putSignedDecimal(char* at, std::int64_t v) { return std::to_chars(at, at + kDecimalMax, v).ptr; }

}  // namespace text
