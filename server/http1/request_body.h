#pragma once
// The body reader of a connection's current request: declared length or chunked, read through
// the connection's read buffer.

#include <cstdint>
#include <span>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "server/http1/chunked_decoder.h"
#include "server/http1/error.h"
#include "server/http1/input_buffer.h"
#include "server/http1/request.h"

namespace web {

/// Reads the body of the connection's current request through its read buffer: bytes that came
/// with the head first, then straight from the socket, never past the body's end.
class RequestBody {
 public:
  RequestBody(asio::ip::tcp::socket& socket, InputBuffer& input) : socket_(socket), input_(input) {}

  /// Starts the body of a new request: none, `length` bytes, or chunked.
  void start(std::int64_t length, bool chunked);

  /// Reads up to `into.size()` body bytes; a truncated or malformed body is an error.
  asio::awaitable<BodyRead> read(std::span<char> into);

  /// Reads and drops up to `limit` body bytes; true when the body ended within them.
  asio::awaitable<bool> drop(std::int64_t limit);

  /// True when the body was read to its end (a request without body included).
  bool ended() const { return ended_; }
  /// True when reading the body failed (truncated, malformed, or the peer is gone).
  bool failed() const { return static_cast<bool>(error_); }
  /// True for a chunked body.
  bool chunked() const { return chunked_; }
  /// Declared body bytes not read yet.
  std::int64_t remaining() const { return chunked_ ? 0 : remaining_; }

 private:
  asio::awaitable<bool> fill();
  BodyRead fail(std::string text);

  asio::ip::tcp::socket& socket_;
  InputBuffer& input_;
  ChunkedDecoder decoder_;
  std::int64_t remaining_ = 0;
  bool chunked_ = false;
  bool ended_ = true;
  Error error_;
};

}  // namespace web
