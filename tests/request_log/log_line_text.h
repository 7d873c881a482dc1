#pragma once
// Log lines with their time-dependent members masked, so that whole lines can be compared.

#include <regex>
#include <string>

namespace request_log_test {

/// The line with "time" replaced by T, "latency" by N and "latency_human" by H.
inline std::string withoutTimes(const std::string& line) {
  static const std::regex time("\"time\":\"[^\"]*\""), latency("\"latency\":[0-9]+,\"latency_human\":\"[^\"]*\"");
  return std::regex_replace(std::regex_replace(line, time, "\"time\":\"T\""), latency,
                            "\"latency\":N,\"latency_human\":\"H\"");
}

/// The line a request gets, with the masked members and the given values of the others.
inline std::string maskedLine(std::string_view id, std::string_view ip, std::string_view host, std::string_view method,
                              std::string_view uri, std::string_view agent, int status, std::string_view error,
                              long bytesIn, long bytesOut) {
  std::string s = "{\"time\":\"T\",\"id\":\"";
  s.append(id).append("\",\"remote_ip\":\"").append(ip).append("\",\"host\":\"").append(host);
  s.append("\",\"method\":\"").append(method).append("\",\"uri\":\"").append(uri);
  s.append("\",\"user_agent\":\"").append(agent).append("\",\"status\":").append(std::to_string(status));
  s.append(",\"error\":\"").append(error).append("\",\"latency\":N,\"latency_human\":\"H\",\"bytes_in\":");
  s.append(std::to_string(bytesIn)).append(",\"bytes_out\":").append(std::to_string(bytesOut)).append("}");
  return s;
}

}  // namespace request_log_test
