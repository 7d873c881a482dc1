#pragma once
// HTTP dates (RFC 9110 5.6.7).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace web {

/// Appends `t` in UTC as an IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
void appendHttpDate(std::string& out, std::chrono::system_clock::time_point t);
/// `t` as an IMF-fixdate.
std::string httpDate(std::chrono::system_clock::time_point t);
/// Parses an HTTP-date in any of its three forms (IMF-fixdate, RFC 850, asctime); nullopt when
/// `text` is none of them.
std::optional<std::chrono::sys_seconds> parseHttpDate(std::string_view text);

}  // namespace web
