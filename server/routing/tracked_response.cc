#include "server/routing/tracked_response.h"

#include "logging/logger.h"

namespace web {

void TrackedResponse::writeStatus(int newStatus) {
  if (committed) {
    log_.warn("response already committed");
    return;
  }
  status = newStatus;
  writer.writeHeader(newStatus);
  committed = true;
}

asio::awaitable<WriteResult> TrackedResponse::writeBody(std::string_view bytes) {
  if (!committed) writeStatus(status);
  WriteResult r = co_await writer.write(bytes);
  bytesWritten += static_cast<std::int64_t>(r.n);
  co_return r;
}

asio::awaitable<WriteResult> TrackedResponse::writeFileBody(int fd, std::int64_t offset, std::size_t length) {
  if (!committed) writeStatus(status);
  WriteResult r = co_await writer.writeFile(fd, offset, length);
  bytesWritten += static_cast<std::int64_t>(r.n);
  co_return r;
}

}  // namespace web
