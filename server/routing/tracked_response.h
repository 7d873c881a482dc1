#pragma once
// The response of one request as handlers see it.

#include <cstdint>
#include <string_view>

#include <asio/awaitable.hpp>

#include "server/http1/response_writer.h"

namespace logging {
class Logger;
}

namespace web {

/// The response of one request as handlers see it: the first status written wins.
class TrackedResponse {
 public:
  TrackedResponse(ResponseWriter& writer, const logging::Logger& log) : writer(writer), log_(log) {}

  /// The writer's header map; changes count only before the response commits.
  ResponseHeaders& headers() { return writer.headers(); }
  /// Commits the response with `status`; once committed, logs "response already committed" at WARN.
  void writeStatus(int status);
  /// Appends body bytes, committing with the current status first if needed.
  asio::awaitable<WriteResult> writeBody(std::string_view bytes);
  /// Appends `length` bytes of the open file `fd` from `offset`, as the writer's writeFile does.
  asio::awaitable<WriteResult> writeFileBody(int fd, std::int64_t offset, std::size_t length);
  /// writeBody through the writer's writeHeld: the caller keeps `bytes` unchanged while
  /// writer.holding() is true.
  asio::awaitable<WriteResult> writeHeldBody(std::string_view bytes);
  /// Sends what the writer holds with the end of the body; the handler has ended.
  asio::awaitable<Error> endHeld();

  ResponseWriter& writer;
  int status = 200;
  bool committed = false;
  std::int64_t bytesWritten = 0;

 private:
  /// Counts once the writer no longer holds the bytes: a failed send takes back what was held.
  void settleHeld(const Error& error);

  const logging::Logger& log_;
  std::int64_t held_ = 0;  ///< bytes counted in bytesWritten that the writer holds unsent
};

}  // namespace web
