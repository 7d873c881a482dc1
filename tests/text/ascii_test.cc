/*
 * Pins the exact limits of the ASCII text helpers, mostly with tables of inputs and expected
 * results. Parsing and printing of decimals are checked at the ends of their integer ranges. The
 * character helpers are checked on bytes just outside the sets they accept, so a shortcut such as
 * masking one case bit would be caught.
 */
#include "text/ascii.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

namespace {

// Signs, blanks and trailing characters are refused, leading zeros are not. The maximum parses,
// and one more is a failure, not a wrapped number.
TEST(ParseDecimal, DigitsUpToTheMaximumAndNothingElse) {
  struct Case {
    const char* in;
    bool ok;
    std::int64_t value;
  } cases[] = {
      {"0", true, 0},
      {"007", true, 7},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"+1", false, 0},
      {"-1", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"1a", false, 0},
  };
  for (const auto& c : cases) {
    // No accepted input can give -1, so finding it afterwards shows that a failed parse wrote
    // nothing.
    std::int64_t v = -1;
    EXPECT_EQ(text::parseDecimal(c.in, v), c.ok) << c.in;
    if (c.ok) EXPECT_EQ(v, c.value) << c.in;
    else EXPECT_EQ(v, -1) << c.in << ": the output is untouched";
  }
}

TEST(Ascii, TokensBlanksAndCase) {
  EXPECT_TRUE(text::isToken("Content-Type"));
  EXPECT_TRUE(text::isToken("!#$%&'*+-.^_`|~09azAZ"));
  for (const char* s : {"", "a b", "a:b", "a\"", "(x)", "a\x80", "a\x7f"}) EXPECT_FALSE(text::isToken(s)) << s;

  EXPECT_EQ(text::trimBlanks(" \t a b \t"), "a b");
  EXPECT_EQ(text::trimBlanks("\r\na\n"), "\r\na\n") << "only space and tab are blanks";
  EXPECT_EQ(text::trimBlanks(" \t "), "");

  EXPECT_TRUE(text::equalsIgnoreCase("Content-LENGTH", "content-length"));
  EXPECT_FALSE(text::equalsIgnoreCase("content-length", "content-lengt"));
  // These bytes differ by 0x20, like the two cases of an ASCII letter, but lie outside ASCII.
  EXPECT_FALSE(text::equalsIgnoreCase("\xc9", "\xe9")) << "only ASCII letters fold";
  // Bytes 0x20 apart that are not the two cases of a letter.
  for (const auto& [a, b] : {std::pair{"[", "{"}, {"@", "`"}, {"]", "}"}, {"^", "~"}, {"\x01", "!"}})
    EXPECT_FALSE(text::equalsIgnoreCase(a, b)) << a << " " << b;
  EXPECT_EQ(text::toLowerAscii("MiXeD-\xc9"), "mixed-\xc9");

  EXPECT_EQ(text::hexDigitValue('f'), 15);
  EXPECT_EQ(text::hexDigitValue('F'), 15);
  EXPECT_EQ(text::hexDigitValue('g'), -1);
}

TEST(Ascii, DecimalDigits) {
  const std::pair<std::uint64_t, std::string_view> rows[] = {
      {0, "0"}, {7, "7"}, {1024, "1024"}, {123456789, "123456789"}, {18446744073709551615u, "18446744073709551615"}};
  for (const auto& [v, digits] : rows) {
    char buf[text::kDecimalMax];
    // putDecimal returns the end of the digits and the length comes from that pointer, so no
    // terminator is needed.
    EXPECT_EQ(std::string_view(buf, static_cast<std::size_t>(text::putDecimal(buf, v) - buf)), digits) << v;
  }
}

}  // namespace
