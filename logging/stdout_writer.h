#pragma once
// The one process-wide writer of standard output.

#include <string_view>

namespace logging {

/// Writes `line` to standard output whole, under one process-wide lock, repeating write(2) until
/// every byte is out. Returns 0, or the errno of the failed write.
int writeStdout(std::string_view line);

/// Writes `text` to standard error whole (the start-up diagnostics and the quit dump).
void writeStderr(std::string_view text);

}  // namespace logging
