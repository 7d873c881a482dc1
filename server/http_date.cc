/*
 * Formats a time point as HTTP header text in GMT, taking the English names from its own tables so
 * that the process locale cannot change them.
 */
#include "server/http_date.h"

#include <cstdio>
#include <ctime>

namespace web {

void appendHttpDate(std::string& out, std::chrono::system_clock::time_point t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // floor rounds towards the past even before 1970: -0.5 s becomes -1 s, where a cast would give
  // 0.
  std::time_t tt = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                        tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                        tm.tm_sec);
  out.append(buf, static_cast<std::size_t>(n));
}

std::string httpDate(std::chrono::system_clock::time_point t) {
  std::string out;
  appendHttpDate(out, t);
  return out;
}

}  // namespace web
