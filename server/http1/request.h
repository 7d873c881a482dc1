#pragma once
// A parsed request as the connection layer hands it to the router, and the body reader it holds.

#include <cstddef>
#include <span>
#include <string_view>

#include <asio/awaitable.hpp>

#include "server/http1/error.h"
#include "server/http1/request_head.h"

namespace web {

/// The outcome of one body read: `n` bytes stored; `end` once the body is complete; an error
/// when the body is truncated or malformed.
struct BodyRead {
  std::size_t n = 0;
  bool end = false;
  Error error;
};

/// Reads a request body (declared length or chunked); sends "100 Continue" on first use when
/// the client asked for it.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  /// Reads up to `into.size()` bytes of the body.
  virtual asio::awaitable<BodyRead> read(std::span<char> into) = 0;
};

/// A parsed request: its head as the parser gave it, and what the connection adds. Views refer
/// to the connection's buffers and stay valid until the answer is finished.
struct Request : RequestHead {
  std::string_view path;        ///< the path with its percent-escapes decoded
  std::string_view rawPath;     ///< the path as sent where re-encoding `path` does not give it back; else empty
  std::string_view peer;        ///< "ip:port", IPv6 in square brackets
  std::string_view peerIp;      ///< the peer's IP address without port or brackets
  bool peerLoopback = false;    ///< the peer is a loopback address
  BodyReader* body = nullptr;   ///< never null for a dispatched request (an empty body reads as ended)
};

}  // namespace web
