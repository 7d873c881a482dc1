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
  if (held_ != 0) settleHeld(r.error);
  bytesWritten += static_cast<std::int64_t>(r.n);
  co_return r;
}

asio::awaitable<WriteResult> TrackedResponse::writeFileBody(int fd, std::int64_t offset, std::size_t length) {
  if (!committed) writeStatus(status);
  WriteResult r = co_await writer.writeFile(fd, offset, length);
  if (held_ != 0) settleHeld(r.error);
  bytesWritten += static_cast<std::int64_t>(r.n);
  co_return r;
}

asio::awaitable<WriteResult> TrackedResponse::writeHeldBody(std::string_view bytes) {
  if (!committed) writeStatus(status);
  WriteResult r = co_await writer.writeHeld(bytes);
  if (held_ != 0) settleHeld(r.error);
  bytesWritten += static_cast<std::int64_t>(r.n);
  // Bytes a write accepts while the writer still holds are held with the earlier ones (a
  // write that accepted none leaves those as they were).
  if (writer.holding()) held_ += static_cast<std::int64_t>(r.n);
  co_return r;
}

asio::awaitable<Error> TrackedResponse::endHeld() {
  Error e = co_await writer.endHeld();
  settleHeld(e);
  co_return e;
}

// Bytes a write accepted count at once, and a failed write counts nothing; held bytes count
// the same way, by the send that takes them out.
void TrackedResponse::settleHeld(const Error& error) {
  if (writer.holding()) return;
  if (error) bytesWritten -= held_;
  held_ = 0;
}

}  // namespace web
