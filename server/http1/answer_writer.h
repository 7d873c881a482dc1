#pragma once
// The connection's response writer: frames one answer on the wire (RFC 9112 6, 7, 9).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "server/http1/buffer_pool.h"
#include "server/http1/response_writer.h"

namespace web {

class RequestExchange;

/// What the writer needs to know of the request it answers.
struct AnswerContext {
  bool head = false;              ///< a HEAD request: the body is not sent
  bool http11 = true;             ///< HTTP/1.1 or later 1.x; else HTTP/1.0
  bool clientClose = false;       ///< the request does not let the connection persist
  bool forceClose = false;        ///< close after the answer whatever it says
};

/// Writes one answer at a time: the head when the 2,048-byte answer buffer overflows or the
/// handler has finished, with "Content-Length" in the second case, else chunked (HTTP/1.1) or
/// running to the close (HTTP/1.0); a length the handler set is kept and honoured. Header
/// values have CR, LF and NUL replaced by a blank, so no answer can be split.
class AnswerWriter : public ResponseWriter {
 public:
  AnswerWriter(asio::ip::tcp::socket& socket, RequestExchange& exchange);
  AnswerWriter(const AnswerWriter&) = delete;
  AnswerWriter& operator=(const AnswerWriter&) = delete;

  /// Starts the answer to a new request.
  void start(const AnswerContext& context);
  /// Gives the write and answer buffers and the header fields back while the connection waits
  /// for its next request.
  void release();

  /// The handler's header map; what it holds when writeHeader runs is what goes out.
  ResponseHeaders& headers() override { return headers_; }
  /// Fixes the status and the handler's fields; the framing fields come when the head goes out.
  void writeHeader(int status) override;
  /// Holds body bytes in the answer buffer, or sends them framed once the head has gone out.
  asio::awaitable<WriteResult> write(std::string_view bytes) override;
  /// With a declared length, sends the head and what is held, then hands the file's bytes from
  /// the file to the socket (sendfile, kFilePieceSize bytes a call, corked past two pieces)
  /// without copying them; otherwise, and for a file that cannot be sent so, it copies them
  /// like write().
  asio::awaitable<WriteResult> writeFile(int fd, std::int64_t offset, std::size_t length) override;
  /// Like write(), but bytes that would go out now stay unsent, by reference, when nothing of
  /// the request's body is left to read: the head is committed (its framing decided as for
  /// write()), and the bytes leave with whatever follows them in the answer, or with its end.
  asio::awaitable<WriteResult> writeHeld(std::string_view bytes) override;
  bool holding() const override { return holding_; }
  /// Sends what is held with the end of the body (the last chunk); nothing may follow it.
  asio::awaitable<Error> endHeld() override;

  /// Completes the answer (head, buffered body, last chunk) and sends what is buffered; true
  /// when the connection may carry another request.
  asio::awaitable<bool> finish();


 private:
  enum class Framing { none, length, chunked, toClose };

  asio::awaitable<void> sendHead(bool finished);
  asio::awaitable<WriteResult> put(std::string_view bytes, bool hold);
  asio::awaitable<bool> emit(std::string_view a, std::string_view b, bool hold = false);
  asio::awaitable<bool> sendHeld(std::string_view next, bool last);
  asio::awaitable<bool> flush(asio::socket_base::message_flags flags = 0);
  /// Room for `n` more bytes at the end of the write buffer, counted as written.
  char* extend(std::size_t n);
  void append(std::string_view bytes);
  /// Appends "name: value" and CR LF, the value's CR, LF and NUL replaced by blanks.
  void appendField(std::string_view name, std::string_view value);
  WriteResult failWrite(const std::error_code& ec);

  asio::ip::tcp::socket& socket_;
  RequestExchange& exchange_;  ///< told when the head goes out; says what the unread body means
  AnswerContext context_;
  ResponseHeaders headers_;
  ByteBuffer out_;             ///< the write buffer: the head, then body bytes (4 KiB)
  std::size_t outSize_ = 0;
  ByteBuffer answer_;          ///< the answer buffer (kAnswerBufferSize bytes)
  std::size_t held_ = 0;       ///< body bytes in the answer buffer (counted only, for HEAD)
  int status_ = 0;             ///< 0 until writeHeader
  bool headSent_ = false;
  Framing framing_ = Framing::none;
  std::int64_t declared_ = -1; ///< the Content-Length the handler set, or -1
  std::int64_t written_ = 0;   ///< body bytes accepted
  bool handlerDate_ = false;
  bool handlerClose_ = false;
  bool closeAfter_ = false;
  Error error_;                ///< the first failed socket write
  bool holding_ = false;       ///< a chunk waits unsent: out_ (with its size line), then these
  std::string_view heldFront_; ///< the answer buffer's bytes that begin the held chunk
  std::string_view page_;      ///< the caller's bytes of writeHeld, by reference
  bool ended_ = false;         ///< endHeld sent the end of the body
};

}  // namespace web
