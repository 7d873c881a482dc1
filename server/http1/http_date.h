#pragma once
// HTTP dates (RFC 9110 5.6.7).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace web {

/// True when `t` lies in the years 0000 to 9999, which the four year digits of an HTTP date can
/// show; only such times may be formatted.
bool httpDateCanShow(std::chrono::sys_seconds t);
/// Appends `t` in UTC as an IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT". `t` must be one that
/// httpDateCanShow.
void appendHttpDate(std::string& out, std::chrono::sys_seconds t);
/// Appends `t`, to the second, as an IMF-fixdate.
void appendHttpDate(std::string& out, std::chrono::system_clock::time_point t);
/// `t` as an IMF-fixdate; `t` must be one that httpDateCanShow.
std::string httpDate(std::chrono::sys_seconds t);

/// The IMF-fixdate of the second it was last asked for, formatted again only when asked for
/// another: kept per thread, it spares formatting the same date for answer after answer.
class KeptHttpDate {
 public:
  /// `t` as an IMF-fixdate; `t` must be one that httpDateCanShow. Valid until the next call.
  std::string_view of(std::chrono::sys_seconds t) {
    if (t != shown_ || text_.empty()) {
      text_.clear();
      appendHttpDate(text_, t);
      shown_ = t;
    }
    return text_;
  }

 private:
  std::chrono::sys_seconds shown_{};
  std::string text_;
};
/// Parses an HTTP-date in any of its three forms (IMF-fixdate, RFC 850, asctime); nullopt when
/// `text` is none of them.
std::optional<std::chrono::sys_seconds> parseHttpDate(std::string_view text);

}  // namespace web
