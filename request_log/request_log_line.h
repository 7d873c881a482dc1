#pragma once
// The request log line: its values, its layout (constant text between the values) and its
// escaping rule.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace logging {

/// The values of one request's line, as views; `error` is the error's raw text.
struct RequestLogRecord {
  std::string_view id;
  std::string_view remoteIp;
  std::string_view host;
  std::string_view method;
  std::string_view uri;
  std::string_view userAgent;
  int status = 200;
  std::string_view error;
  std::chrono::nanoseconds latency{0};
  std::int64_t bytesIn = 0;
  std::int64_t bytesOut = 0;
};

/// The line's layout: the thirteen members in order.
class RequestLogLayout {
 public:
  /// Builds the whole line, newline included, into `out` (replaced; sized once for the whole
  /// line, and once more after an error's text), with `now` as its "time".
  void build(const RequestLogRecord& record, std::chrono::system_clock::time_point now, std::string& out) const;
};

/// Appends a request value as JSON string content: \" \\ \b \f \n \r \t, \u00XX for other
/// bytes below 0x20; every other byte (0x80 and above included) unchanged.
void appendRequestValue(std::string& out, std::string_view value);
/// Writes `value` escaped as appendRequestValue does at `at`, which has room for six bytes a
/// byte of it; returns the end.
char* putRequestValue(char* at, std::string_view value);

}  // namespace logging
