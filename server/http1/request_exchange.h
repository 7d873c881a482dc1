#pragma once
// What the body of one request and its answer must agree on: whether "100 Continue" may still
// go out, and what a body left unread means for the connection.

#include <cstdint>
#include <span>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "server/http1/error.h"
#include "server/http1/request.h"

namespace web {

class RequestBody;

/// Unread body left after a request of declared length that is read and dropped after the
/// answer; a larger remainder closes the connection.
inline constexpr std::int64_t kMaxDroppedBody = 262'144;  // 256 KiB

/// What an unread body means for the connection once the answer's head is written.
enum class BodyVerdict {
  persist,    ///< nothing stands in the way of the next request
  dropAfter,  ///< the rest (less than kMaxDroppedBody) is read and dropped after the answer
  close,      ///< the connection closes after the answer
};

/// One request's body as its handler reads it, between the body reader and the answer writer,
/// which know nothing of each other: the first read sends "100 Continue" when the request
/// asked for it, unless the answer's head has gone out already (RFC 9110 10.1.1); when the head
/// goes out, the exchange decides what the unread rest of the body means for the connection,
/// and after the answer it drops that rest where it may.
class RequestExchange : public BodyReader {
 public:
  RequestExchange(asio::ip::tcp::socket& socket, RequestBody& body) : socket_(socket), body_(body) {}

  /// Starts a new request whose body `body` has just started; `askedContinue` when the request
  /// is one on which "100-continue" counts (HTTP/1.1 with a body).
  void start(bool askedContinue);

  /// Reads up to `into.size()` body bytes, after "100 Continue" where it is still due.
  asio::awaitable<BodyRead> read(std::span<char> into) override;
  /// Reads and drops up to `limit` body bytes (after "100 Continue" where it is still due);
  /// true when the body ended within them.
  asio::awaitable<bool> drop(std::int64_t limit);

  /// The answer's head is going out: no "100 Continue" after it. Returns what the unread body
  /// means for the connection: close when `closing` already; else a chunked body is read ahead
  /// (and dropped) by up to kMaxDroppedBody + 1 bytes to find out.
  asio::awaitable<BodyVerdict> headGoesOut(bool closing);
  /// headGoesOut where it needs no read (every body but an unread chunked one): true, with the
  /// verdict in `verdict`; false when headGoesOut must read ahead.
  bool headGoesOutNow(bool closing, BodyVerdict& verdict);
  /// After the answer: drops the rest of the body where headGoesOut said so. True when nothing
  /// of the body stands in the way of a next request.
  asio::awaitable<bool> finish();
  /// True when finish() has a rest of the body to drop; else it has nothing to do.
  bool dropsAfter() const { return dropAfter_; }

  /// True when the body was read to its end (a request without body included).
  bool bodyEnded() const;

 private:
  asio::awaitable<bool> sendContinueIfDue();
  /// True when sendContinueIfDue has anything to do: "100 Continue" is due, or it failed.
  /// Checked first, so that a read that needs neither runs no coroutine for it.
  bool continueOrErrorPending() const { return continueDue_ || static_cast<bool>(error_); }

  asio::ip::tcp::socket& socket_;
  RequestBody& body_;
  bool askedContinue_ = false;  ///< the request asked for "100 Continue" and has a body
  bool continueDue_ = false;    ///< and it has not gone out, nor may it any more
  bool dropAfter_ = false;
  Error error_;                 ///< sending "100 Continue" failed
};

}  // namespace web
