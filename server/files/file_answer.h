#pragma once
// The answer for one open regular file: media type, Last-Modified, conditional requests
// (RFC 9110 13) and byte ranges (RFC 9110 14), with the body streamed from the file.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <asio/awaitable.hpp>

namespace web {

class TrackedResponse;
struct Request;

/// A file's modification time as the file system keeps it: whole seconds since the epoch and the
/// nanoseconds past them. A clock time point in nanoseconds would reach only from 1677 to 2262.
struct FileTime {
  std::chrono::sys_seconds seconds;
  long nanoseconds = 0;  ///< 0 to 999,999,999
};

/// Writes the complete answer for the open file `fd` (not closed here): 200, 206, 304 or 412,
/// or a plain-text 416 or 500 of its own. `name` gives the extension; `modified` is the
/// modification time: nullopt means none; exactly the epoch gives no Last-Modified and no
/// If-Modified-Since or If-Unmodified-Since, while If-Range still compares it. `knownSize` is the
/// file's length when the caller has just read it from the file's own information (a regular
/// file); without it the file is asked.
asio::awaitable<void> sendFileContent(TrackedResponse& response, const Request& request, std::string_view name,
                                      std::optional<FileTime> modified, int fd,
                                      std::optional<std::int64_t> knownSize = std::nullopt);

}  // namespace web
