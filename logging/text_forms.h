#pragma once
// Text forms of the console lines: the time text and the duration text.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace logging {

/// Most bytes of a time text: 19 for the second, a point and nine digits, a six-byte offset.
inline constexpr std::size_t kTimeTextMax = 35;
/// Most bytes of a duration text: "-2562047h47m16.854775808s".
inline constexpr std::size_t kDurationTextMax = 25;

/// Writes the time text of appendTimeText at `at` (room for kTimeTextMax bytes); returns the end.
char* putTimeText(char* at, std::chrono::system_clock::time_point t);
/// Writes the duration text of appendDurationText at `at` (room for kDurationTextMax bytes);
/// returns the end.
char* putDurationText(char* at, std::chrono::nanoseconds d);

/// Appends the RFC 3339 time text in the local zone, with up to nine fraction digits and no
/// trailing zeros: 2024-05-01T09:30:12.5+02:00, 2024-05-01T07:30:12Z.
void appendTimeText(std::string& out, std::chrono::system_clock::time_point t);

/// Appends the duration text: 0s, 850ns, 1.5µs, 2.003451ms, 1.5s, 1m2.5s, 1h0m0s.
void appendDurationText(std::string& out, std::chrono::nanoseconds d);

}  // namespace logging
