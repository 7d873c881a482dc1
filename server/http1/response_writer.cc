/*
 * Supplies the base writer's defaults: file bytes are read a piece at a time and passed through
 * the virtual write(), whose error ends the loop.
 */
#include "server/http1/response_writer.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "server/http1/buffer_pool.h"
#include "server/http1/sys_error.h"

namespace web {

asio::awaitable<WriteResult> ResponseWriter::writeFile(int fd, std::int64_t offset, std::size_t length) {
  ByteBuffer buf(BufferPool::filePieces());
  WriteResult total;
  while (length > 0) {
    ssize_t n = ::pread(fd, buf.data(), std::min(length, kFilePieceSize), offset);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before `length` bytes were read; errno has meaning only for a
    // negative result.
    if (n <= 0) {
      total.error = Error(n == 0 ? std::string("file ended early") : "read: " + systemReason(errno));
      co_return total;
    }
    WriteResult r = co_await write(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    // Counted before the error check, so bytes accepted from a failing piece still reach the
    // total.
    total.n += r.n;
    if (r.error) {
      total.error = r.error;
      co_return total;
    }
    offset += n;
    length -= static_cast<std::size_t>(n);
  }
  co_return total;
}

asio::awaitable<Error> ResponseWriter::endHeld() { co_return Error{}; }

}  // namespace web
