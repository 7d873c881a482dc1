#pragma once
// The writer of standard output: whole lines, never interleaved; on an event loop, the lines of
// one loop turn go out together in one write.

#include <functional>
#include <string>
#include <string_view>

namespace logging {

/// The finished standard-output lines of one event loop, written with one write(2) a loop turn.
class LineBatch {
 public:
  /// Makes flush() of a batch run on the batch's loop before the loop next waits for events.
  using Schedule = std::function<void(LineBatch&)>;

  /// A batch that calls `schedule` when a line goes into it empty.
  explicit LineBatch(Schedule schedule) : schedule_(std::move(schedule)) {}
  LineBatch(const LineBatch&) = delete;
  LineBatch& operator=(const LineBatch&) = delete;

  /// Appends one whole line.
  void append(std::string_view line);
  /// Writes every line appended so far, whole and in order, with one write(2) (repeated only
  /// for what a short write left); a failed write drops them. Returns 0 or the errno.
  int flush();

 private:
  Schedule schedule_;
  std::string lines_;
};

/// Makes `batch` the destination of writeStdout on the calling thread; null goes back to
/// writing each line at once.
void setThreadBatch(LineBatch* batch);

/// Writes what the calling thread's batch holds, if it has one (before the process ends).
void flushThreadBatch();

/// Writes `line` to standard output whole: into the calling thread's batch when it has one
/// (returning 0), else at once, repeating write(2) until every byte is out. Returns 0, or the
/// errno of the failed write.
int writeStdout(std::string_view line);

/// Writes `text` to standard error whole (the start-up diagnostics and the quit dump).
void writeStderr(std::string_view text);

}  // namespace logging
