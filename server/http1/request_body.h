#pragma once
// The body reader of a connection's current request: declared length or chunked.

#include <cstdint>
#include <span>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "server/http1/chunked_decoder.h"
#include "server/http1/error.h"
#include "server/http1/input_buffer.h"
#include "server/http1/request.h"

namespace web {

class AnswerWriter;

/// Unread body left after a request of declared length that is read and dropped after the
/// answer; a larger remainder closes the connection.
inline constexpr std::int64_t kMaxDroppedBody = 262'144;  // 256 KiB

/// What an unread body means for the connection once the answer's head is written.
enum class BodyVerdict {
  persist,    ///< nothing stands in the way of the next request
  dropAfter,  ///< the rest (less than kMaxDroppedBody) is read and dropped after the answer
  close,      ///< the connection closes after the answer
};

/// Reads the body of the connection's current request through its read buffer: bytes that came
/// with the head first, then straight from the socket, never past the body's end.
class RequestBody : public BodyReader {
 public:
  RequestBody(asio::ip::tcp::socket& socket, InputBuffer& input) : socket_(socket), input_(input) {}

  /// Starts the body of a new request: none, `length` bytes, or chunked. With `expectContinue`
  /// the first read sends "100 Continue" unless `writer` has already sent the answer's head.
  void start(std::int64_t length, bool chunked, bool expectContinue, const AnswerWriter* writer);

  /// Reads up to `into.size()` body bytes; a truncated or malformed body is an error.
  asio::awaitable<BodyRead> read(std::span<char> into) override;

  /// Reads and drops up to `limit` body bytes; true when the body ended within them.
  asio::awaitable<bool> drop(std::int64_t limit);

  /// Decides, as the answer's head goes out, what the unread part of the body means for the
  /// connection; a chunked body is read ahead (and dropped) by up to kMaxDroppedBody + 1 bytes.
  asio::awaitable<BodyVerdict> settle();

  /// True when the body was read to its end (a request without body included).
  bool ended() const { return ended_; }
  /// True when reading the body failed (truncated, malformed, or the peer is gone).
  bool failed() const { return static_cast<bool>(error_); }
  /// Declared body bytes not read yet.
  std::int64_t remaining() const { return chunked_ ? 0 : remaining_; }

 private:
  asio::awaitable<bool> sendContinue();
  asio::awaitable<bool> fill();
  BodyRead fail(std::string text);

  asio::ip::tcp::socket& socket_;
  InputBuffer& input_;
  const AnswerWriter* writer_ = nullptr;
  ChunkedDecoder decoder_;
  std::int64_t remaining_ = 0;
  bool chunked_ = false;
  bool ended_ = true;
  bool askedContinue_ = false;   ///< the request asked for "100 Continue"
  bool expectContinue_ = false;  ///< and it has not been sent yet
  Error error_;
};

}  // namespace web
