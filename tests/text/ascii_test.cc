#include "text/ascii.h"

#include <gtest/gtest.h>

namespace {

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
  EXPECT_FALSE(text::equalsIgnoreCase("\xc9", "\xe9")) << "only ASCII letters fold";
  EXPECT_EQ(text::toLowerAscii("MiXeD-\xc9"), "mixed-\xc9");

  EXPECT_EQ(text::hexDigitValue('f'), 15);
  EXPECT_EQ(text::hexDigitValue('F'), 15);
  EXPECT_EQ(text::hexDigitValue('g'), -1);
}

}  // namespace
