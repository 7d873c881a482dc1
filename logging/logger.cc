/*
 * Turns messages into finished lines and hands each to writeStdout, which writes it at once or
 * adds it to the calling thread's batch. Level names are coloured once, at construction, so
 * formatting a line only looks one up. The JSON path checks the threshold before it formats; the
 * plain-line path has no threshold and adds only its prefix.
 */
#include "logging/logger.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include "logging/colour.h"
#include "logging/stdout_writer.h"
#include "logging/text_forms.h"
#include "text/quote.h"

namespace logging {

Logger::Logger(std::string name, Level threshold) : name_(std::move(name)), threshold_(threshold) {
  bool on = isTerminal(1);
  // Kept in the order of Level, whose value is the index: Level::warn is 2 and picks WARN.
  levelNames_ = {
      colourize(on, "DEBUG", Colour::blue),   colourize(on, "INFO", Colour::green),
      colourize(on, "WARN", Colour::yellow),  colourize(on, "ERROR", Colour::red),
      colourize(on, "PANIC", Colour::yellow, "4"), colourize(on, "FATAL", Colour::red, "4"),
  };
}

std::string Logger::formatLine(Level level, std::string_view message, std::source_location where) const {
  std::string line;
  line.reserve(128 + message.size());
  std::string_view file = where.file_name();
  // Keeps only the last path component: "a/b/main.cc" gives "main.cc", and a name without a slash
  // stays whole.
  if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  line += "{\"time\":\"";
  appendTimeText(line, std::chrono::system_clock::now());
  line += "\",\"level\":\"";
  line += levelNames_[static_cast<int>(level)];
  line += "\",\"prefix\":\"";
  line += name_;
  line += "\",\"file\":\"";
  line += file;
  line += "\",\"line\":\"";
  line += std::to_string(where.line());
  line += "\",\"message\":";
  // appendQuoted supplies the quotes around the message, so the text on either side has none.
  text::appendQuoted(line, message);
  line += "}\n";
  return line;
}

void Logger::log(Level level, std::string_view message, std::source_location where) const {
  if (level < threshold_) return;  // below the threshold: nothing is formatted
  std::string line = formatLine(level, message, where);
  (void)writeStdout(line);  // whole and never interleaved; a failed write is ignored
}

void Logger::fatal(std::string_view message, std::source_location where) const {
  // Fatal is the highest level, so no threshold in the enum drops this line.
  log(Level::fatal, message, where);
  flushThreadBatch();  // the line is out before the process ends
  std::_Exit(1);  // no clean-up: open connections are dropped with the process
}

ErrorLog::ErrorLog(std::string_view loggerName) : prefix_(std::string(loggerName) + ": ") {}

void ErrorLog::write(std::string_view message) const {
  std::string line;
  line.reserve(prefix_.size() + message.size() + 1);
  line += prefix_;
  line += message;
  // The prefix ends in ": ", so back() has a byte to read even when the message is empty.
  if (line.back() != '\n') line += '\n';
  (void)writeStdout(line);
}

}  // namespace logging
