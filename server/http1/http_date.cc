/*
 * Formats and parses HTTP dates with calendar arithmetic and fixed English names, so no locale
 * plays a part. Parsing tries three forms in turn, each with its own reader over the whole text,
 * and makeDate turns the numbers into a time or refuses them. Formatting goes the other way, from
 * a count of seconds to fixed-width fields. Both directions share the name tables, so the order of
 * the names matters.
 */
#include "server/http1/http_date.h"

#include <array>

namespace web {
namespace {

// Sunday comes first because weekday::c_encoding() numbers it 0 and indexes this table.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

/// Reads the fixed-width fields of one date form from the front of a text.
class DateReader {
 public:
  explicit DateReader(std::string_view text) : rest_(text) {}

  // Consumes nothing on a mismatch, so a caller can try an alternative at the same place; name()
  // and parseAsctime() depend on that.
  bool literal(std::string_view s) {
    if (!rest_.starts_with(s)) return false;
    rest_.remove_prefix(s.size());
    return true;
  }
  /// Exactly `width` digits.
  bool digits(int width, int& out) {
    if (rest_.size() < static_cast<std::size_t>(width)) return false;
    // `out` is overwritten even when a later character is no digit; the text is then left
    // unconsumed.
    out = 0;
    for (int i = 0; i < width; ++i) {
      char c = rest_[i];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    rest_.remove_prefix(width);
    return true;
  }
  /// One name of `names`; its index.
  template <std::size_t N>
  bool name(const std::array<std::string_view, N>& names, int& out) {
    // No name in these tables is the start of another, so the first match is the only one.
    for (std::size_t i = 0; i < N; ++i)
      if (literal(names[i])) {
        out = static_cast<int>(i);
        return true;
      }
    return false;
  }
  /// "HH:MM:SS".
  bool timeOfDay(int& h, int& m, int& s) {
    return digits(2, h) && literal(":") && digits(2, m) && literal(":") && digits(2, s);
  }
  bool done() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

std::optional<std::chrono::sys_seconds> makeDate(int year, int month, int day, int h, int m, int s) {
  using namespace std::chrono;
  // `month` is an index into kMonths, hence the added one: "Nov" is index 10 and month 11.
  year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month + 1)),
                     std::chrono::day(static_cast<unsigned>(day))};
  // RFC 9110 5.6.7: second is 00-60 to allow a leap second.
  if (!ymd.ok() || h > 23 || m > 59 || s > 60) return std::nullopt;
  // A leap second runs over into the next minute: 23:59:60 gives 00:00:00 of the following day.
  // ok() has already refused days such as 31 February.
  return sys_days(ymd) + hours(h) + minutes(m) + seconds(s);
}

// IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
std::optional<std::chrono::sys_seconds> parseImfFixdate(std::string_view text) {
  DateReader r(text);
  int wd, day, mon, year, h, m, s;
  // The weekday must be a known name, but its index takes no part in the result.
  if (r.name(kDays, wd) && r.literal(", ") && r.digits(2, day) && r.literal(" ") && r.name(kMonths, mon) &&
      r.literal(" ") && r.digits(4, year) && r.literal(" ") && r.timeOfDay(h, m, s) && r.literal(" GMT") &&
      r.done())
    return makeDate(year, mon, day, h, m, s);
  return std::nullopt;
}

// RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT".
std::optional<std::chrono::sys_seconds> parseRfc850(std::string_view text) {
  DateReader r(text);
  int wd, day, mon, yy, h, m, s;
  if (!(r.name(kLongDays, wd) && r.literal(", ") && r.digits(2, day) && r.literal("-") && r.name(kMonths, mon) &&
        r.literal("-") && r.digits(2, yy) && r.literal(" ") && r.timeOfDay(h, m, s) && r.literal(" GMT") &&
        r.done()))
    return std::nullopt;
  // RFC 9110 5.6.7: a two-digit year that would lie more than 50 years in the future means the
  // most recent past year with the same last two digits.
  using namespace std::chrono;
  int thisYear = static_cast<int>(year_month_day(floor<days>(system_clock::now())).year());
  // Puts the two digits into the current century, then shifts by 100 to land in the window from 49
  // years back to 50 years ahead. If this year is 2025, 94 first gives 2094, which is beyond 2075,
  // and becomes 1994. If it is 2070, 10 first gives 2010 and becomes 2110.
  int year = thisYear / 100 * 100 + yy;
  if (year > thisYear + 50) year -= 100;
  else if (year <= thisYear - 50) year += 100;
  return makeDate(year, mon, day, h, m, s);
}

// asctime: "Sun Nov  6 08:49:37 1994" (the day padded with a blank).
std::optional<std::chrono::sys_seconds> parseAsctime(std::string_view text) {
  DateReader r(text);
  int wd, mon, day, h, m, s, year;
  if (!(r.name(kDays, wd) && r.literal(" ") && r.name(kMonths, mon) && r.literal(" ")))
    return std::nullopt;
  // The blank after the month is already consumed, so a second one means a padded one-digit day:
  // "Nov  6" reads one digit, "Nov 16" two.
  if (!(r.literal(" ") ? r.digits(1, day) : r.digits(2, day))) return std::nullopt;
  if (r.literal(" ") && r.timeOfDay(h, m, s) && r.literal(" ") && r.digits(4, year) && r.done())
    return makeDate(year, mon, day, h, m, s);
  return std::nullopt;
}

}  // namespace

bool httpDateCanShow(std::chrono::sys_seconds t) {
  using namespace std::chrono;
  constexpr sys_seconds first = sys_days(std::chrono::year(0) / January / 1);
  constexpr sys_seconds end = sys_days(std::chrono::year(10000) / January / 1);
  return t >= first && t < end;
}

void appendHttpDate(std::string& out, std::chrono::system_clock::time_point t) {
  appendHttpDate(out, std::chrono::floor<std::chrono::seconds>(t));
}

void appendHttpDate(std::string& out, std::chrono::sys_seconds secs) {
  // Calendar arithmetic rather than gmtime_r, which takes the C library's process-wide time-zone
  // lock: this runs for every file answer.
  using namespace std::chrono;
  // floor rounds down also before 1970, so the time of day is never negative: second -1 is
  // 23:59:59 of 31 December 1969.
  const sys_days day = floor<days>(secs);
  const year_month_day date(day);
  const hh_mm_ss<seconds> time(secs - day);
  auto two = [&](unsigned v) {
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
  };
  out += kDays[weekday(day).c_encoding()];
  out += ", ";
  two(static_cast<unsigned>(date.day()));
  out += ' ';
  out += kMonths[static_cast<unsigned>(date.month()) - 1];
  out += ' ';
  int y = static_cast<int>(date.year());
  // The year is written as two pairs, 1994 as 19 and 94, which is why it must lie in 0 to 9999.
  two(static_cast<unsigned>(y / 100));
  two(static_cast<unsigned>(y % 100));
  out += ' ';
  two(static_cast<unsigned>(time.hours().count()));
  out += ':';
  two(static_cast<unsigned>(time.minutes().count()));
  out += ':';
  two(static_cast<unsigned>(time.seconds().count()));
  out += " GMT";
}

std::string httpDate(std::chrono::sys_seconds t) {
  std::string out;
  appendHttpDate(out, t);
  return out;
}

// The order does not affect the result: after the weekday one form needs ", ", one the rest of the
// long name and one a blank.
std::optional<std::chrono::sys_seconds> parseHttpDate(std::string_view text) {
  if (auto t = parseImfFixdate(text)) return t;
  if (auto t = parseRfc850(text)) return t;
  return parseAsctime(text);
}

}  // namespace web
