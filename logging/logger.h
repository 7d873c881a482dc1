#pragma once
// The server's levelled logger: one JSON line per message, written only at or above its
// threshold; and the plain-line log of the HTTP server.

#include <array>
#include <source_location>
#include <string>
#include <string_view>

namespace logging {

/// Log levels in ascending order of severity.
enum class Level { debug, info, warn, error, panic, fatal };

/// The levelled logger: {"time","level","prefix","file","line","message"} lines on standard output.
class Logger {
 public:
  /// A logger named `name` with threshold `threshold`; colour of level names is decided here,
  /// once, by whether standard output is a terminal.
  Logger(std::string name, Level threshold);

  /// Writes one line at `level` when it is at or above the threshold.
  void log(Level level, std::string_view message,
           std::source_location where = std::source_location::current()) const;
  void warn(std::string_view message, std::source_location where = std::source_location::current()) const {
    log(Level::warn, message, where);
  }
  void error(std::string_view message, std::source_location where = std::source_location::current()) const {
    log(Level::error, message, where);
  }
  /// Writes the FATAL line and ends the process with status 1.
  [[noreturn]] void fatal(std::string_view message,
                          std::source_location where = std::source_location::current()) const;

  const std::string& name() const { return name_; }
  Level threshold() const { return threshold_; }

  /// Builds the line for a message (for tests); `now` is the time of the line.
  std::string formatLine(Level level, std::string_view message, std::source_location where) const;

 private:
  std::string name_;
  Level threshold_;
  std::array<std::string, 6> levelNames_;
};

/// The HTTP server's plain-line log: "NAME: message\n", no time stamp, one write per line.
class ErrorLog {
 public:
  explicit ErrorLog(std::string_view loggerName);
  /// Writes prefix + message, adding a newline unless the message ends with one.
  void write(std::string_view message) const;
  const std::string& prefix() const { return prefix_; }

 private:
  std::string prefix_;
};

}  // namespace logging
