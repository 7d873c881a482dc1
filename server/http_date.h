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

}  // namespace web
