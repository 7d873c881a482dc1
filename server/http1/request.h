#pragma once
// A parsed request as the connection layer hands it to the router.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "server/http1/error.h"
#include "text/ascii.h"

namespace web {

/// One header field as received; both views point into the connection's read buffer.
struct HeaderField {
  std::string_view name;
  std::string_view value;
};

/// The header fields of a request in the order received.
class RequestHeaders {
 public:
  /// The first value of `name` (case-insensitive), or an empty view.
  std::string_view get(std::string_view name) const;
  /// True when a field `name` is present (even with an empty value).
  bool has(std::string_view name) const;
  void add(std::string_view name, std::string_view value) { fields_.push_back({name, value}); }
  void clear() { fields_.clear(); }
  const std::vector<HeaderField>& fields() const { return fields_; }

 private:
  std::vector<HeaderField> fields_;
};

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

/// A parsed request. Views refer to the connection's buffers and stay valid until the answer
/// is finished.
struct Request {
  std::string_view method;      ///< as sent
  std::string_view target;      ///< the request-target as sent
  std::string_view path;        ///< the path with its percent-escapes decoded
  std::string_view rawPath;     ///< the path as sent where re-encoding `path` does not give it back; else empty
  std::string_view query;       ///< the text after the first "?" of the target, as received
  int versionMajor = 1;
  int versionMinor = 1;
  RequestHeaders headers;
  std::string_view host;        ///< host of an absolute target, else the Host field
  std::optional<std::int64_t> contentLength;  ///< the declared length as kept after parsing
  std::string_view peer;        ///< "ip:port", IPv6 in square brackets
  std::string_view peerIp;      ///< the peer's IP address without port or brackets
  bool peerLoopback = false;    ///< the peer is a loopback address
  BodyReader* body = nullptr;   ///< never null for a dispatched request (an empty body reads as ended)
};

}  // namespace web
