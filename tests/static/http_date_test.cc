// HTTP dates: the three forms of RFC 9110 5.6.7, and what is not one.

#include "server/http1/http_date.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

TEST(HttpDate, ThreeFormsGiveTheSameTime) {
  // In seconds since the epoch, so the comparisons below are exact: a form that lost its time of
  // day or read the wrong zone would differ from this value.
  const sys_seconds t = sys_days(1994y / November / 6) + 8h + 49min + 37s;
  EXPECT_EQ(web::httpDate(t), "Sun, 06 Nov 1994 08:49:37 GMT");
  // The second form carries only "94" for the year, and the third pads a one-digit day with a
  // second space instead of a zero.
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"})
    EXPECT_EQ(web::parseHttpDate(text), t) << text;
  EXPECT_EQ(web::parseHttpDate("Thu, 16 Nov 2023 18:05:09 GMT"), sys_days(2023y / 11 / 16) + 18h + 5min + 9s);
  // With a two-digit day the third form has a single space before it.
  EXPECT_EQ(web::parseHttpDate("Thu Nov 16 18:05:09 2023"), sys_days(2023y / 11 / 16) + 18h + 5min + 9s);
  // A two-digit year is read as the nearest one that is not more than 50 years ahead.
  int year = static_cast<int>(year_month_day(floor<days>(system_clock::now())).year());
  // The remainder keeps two digits at most, so they and the terminating null fit the three bytes:
  // 2085 gives "85".
  auto yy = [](int y) { char b[3]; std::snprintf(b, sizeof b, "%02d", y % 100); return std::string(b); };
  auto parsedYear = [](std::optional<sys_seconds> t) { return static_cast<int>(year_month_day(floor<days>(*t)).year()); };
  EXPECT_EQ(parsedYear(web::parseHttpDate("Monday, 01-Jan-" + yy(year + 10) + " 00:00:00 GMT")), year + 10);
  // If the current year were 2025, "85" could mean 2085, but that is 60 years ahead, so 1985 is
  // expected. The row above sends "35", only 10 ahead, and stays 2035. The weekday is fixed while
  // the year moves, so both rows need a parser that does not match it against the date.
  EXPECT_EQ(parsedYear(web::parseHttpDate("Monday, 01-Jan-" + yy(year + 60) + " 00:00:00 GMT")), year - 40);
}

TEST(HttpDate, EveryFourDigitYearIsShownAndReadBack) {
  const sys_seconds cases[] = {
      sys_days(0y / January / 1),
      sys_days(1960y / July / 4) + 12h,
      sys_days(1969y / December / 31) + 23h + 59min + 59s,
      sys_days(2262y / April / 12) + 23h + 47min + 17s,  // past the reach of a time point in nanoseconds
      sys_days(2300y / January / 1),
      sys_days(9999y / December / 31) + 23h + 59min + 59s,
  };
  // Paired with the times above by index. The loop takes its bound from the times alone, so a time
  // added without its text would read past the end here.
  const char* texts[] = {"Sat, 01 Jan 0000 00:00:00 GMT", "Mon, 04 Jul 1960 12:00:00 GMT",
                         "Wed, 31 Dec 1969 23:59:59 GMT", "Sat, 12 Apr 2262 23:47:17 GMT",
                         "Mon, 01 Jan 2300 00:00:00 GMT", "Fri, 31 Dec 9999 23:59:59 GMT"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_TRUE(web::httpDateCanShow(cases[i]));
    EXPECT_EQ(web::httpDate(cases[i]), texts[i]);
    EXPECT_EQ(web::parseHttpDate(texts[i]), cases[i]);
  }
  // One second before year 0 and the first second of year 10000 lie just outside the range. The
  // two extremes are so far away that their year does not fit the calendar type, so converting
  // first and checking the year afterwards could go wrong.
  for (sys_seconds t : {sys_seconds(sys_days(0y / January / 1)) - 1s, sys_seconds(sys_days(10000y / January / 1)), sys_seconds::min(),
                        sys_seconds::max()})
    EXPECT_FALSE(web::httpDateCanShow(t)) << t.time_since_epoch().count();
}

TEST(HttpDate, NotADate) {
  // Near misses of the valid forms: another zone, wrong letter case, a missing zero or pad, a
  // space at either end, November 31, hour 24 and minute 60. Others mix the forms, such as a short
  // day name with a two-digit year. The last is an entity tag, which If-Range may hold in place of
  // a date.
  for (const char* text : {"", "yesterday", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 06 Nov 1994 08:49:37 gmt",
                           "sun, 06 Nov 1994 08:49:37 GMT", "Sun, 6 Nov 1994 08:49:37 GMT",
                           "Sun, 06 Nov 1994 08:49:37 GMT ", " Sun, 06 Nov 1994 08:49:37 GMT",
                           "Sun, 31 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 24:00:00 GMT",
                           "Sun, 06 Nov 1994 08:60:00 GMT", "Sun, 06 Nov 94 08:49:37 GMT",
                           "Sun, 06-Nov-94 08:49:37 GMT", "Sunday, 06 Nov 1994 08:49:37 GMT",
                           "Sun Nov 6 08:49:37 1994", "Sun Nov  6 08:49:37 94", "\"etag\""})
    EXPECT_EQ(web::parseHttpDate(text), std::nullopt) << text;
}

}  // namespace
