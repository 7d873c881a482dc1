#pragma once
// ASCII character classes and the small parsers built on them: the token characters of HTTP,
// blanks, hexadecimal and decimal digits, case-insensitive comparison.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace text {

constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool isAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

/// 0-15 for a hexadecimal digit of either case, else -1.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool isHexDigit(char c) { return hexDigitValue(c) >= 0; }

/// A tchar of RFC 9110 5.6.2: a letter, a digit or one of !#$%&'*+-.^_`|~.
constexpr bool isTokenChar(unsigned char c) {
  if (isAlpha(c) || isDigit(c)) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

/// isTokenChar for each of the 256 byte values.
inline constexpr std::array<bool, 256> kTokenChars = [] {
  std::array<bool, 256> t{};
  for (std::size_t c = 0; c < t.size(); ++c) t[c] = isTokenChar(static_cast<unsigned char>(c));
  return t;
}();

/// True when `s` is a non-empty run of token characters.
constexpr bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!kTokenChars[static_cast<unsigned char>(c)]) return false;
  return true;
}

/// A blank: space or horizontal tab (the OWS of RFC 9110 5.6.3).
constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }

/// `s` without its leading and trailing blanks.
constexpr std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

/// `s` with its ASCII capitals lowered; other bytes stay.
std::string toLowerAscii(std::string_view s);

/// True when `a` and `b` are equal but for the case of ASCII letters.
constexpr bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    // Bytes that differ may still be the two cases of one letter, which differ in 0x20 alone.
    if ((a[i] ^ b[i]) != 0x20) return false;
    const char lower = static_cast<char>(a[i] | 0x20);
    if (lower < 'a' || lower > 'z') return false;
  }
  return true;
}

/// Decimal digits into a non-negative 64-bit number; false on an empty text, any other byte, or
/// a value above the type's maximum.
bool parseDecimal(std::string_view s, std::int64_t& out);

/// Most digits putDecimal writes: the twenty of the largest 64-bit number.
inline constexpr std::size_t kDecimalMax = 20;

/// Writes `v` in decimal at `at` (room for kDecimalMax bytes); returns the end.
char* putDecimal(char* at, std::uint64_t v);
/// Writes `v` in decimal, with a "-" when negative, at `at` (room for kDecimalMax bytes: a sign
/// and at most 19 digits); returns the end.
char* putSignedDecimal(char* at, std::int64_t v);

/// Writes the constant text `literal` (without its NUL) at `at`; returns the end.
template <std::size_t N>
char* putLiteral(char* at, const char (&literal)[N]) {
  std::memcpy(at, literal, N - 1);
  return at + N - 1;
}

}  // namespace text
