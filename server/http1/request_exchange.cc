/*
 * Decides, for one request, when the interim answer is sent and whether the connection can outlive
 * an unread body. read() and drop() first send what is due, then pass on to the body reader.
 * headGoesOut(), or headGoesOutNow() where no read is needed, fixes the verdict, and finish()
 * carries out a postponed drop after the answer.
 */
#include "server/http1/request_exchange.h"

#include <array>
#include <string_view>

#include "server/http1/request_body.h"
#include "server/http1/socket_io.h"
#include "server/http1/sys_error.h"

namespace web {

void RequestExchange::start(bool askedContinue) {
  // body_ must already be started, since ended() has to speak of the new request.
  askedContinue_ = askedContinue && !body_.ended();
  continueDue_ = askedContinue_;
  dropAfter_ = false;
  error_ = Error{};
}

bool RequestExchange::bodyEnded() const { return body_.ended(); }

asio::awaitable<bool> RequestExchange::sendContinueIfDue() {
  if (error_) co_return false;
  if (!continueDue_) co_return true;
  // Cleared before the write, so that a failed send is not repeated; error_ then stops later
  // reads.
  continueDue_ = false;
  static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  std::array<asio::const_buffer, 1> pieces = {asio::buffer(kContinue.data(), kContinue.size())};
  std::error_code ec = co_await sendAll(socket_, pieces);
  if (ec) error_ = Error("write: " + systemReason(ec.value()));
  co_return !ec;
}

asio::awaitable<BodyRead> RequestExchange::read(std::span<char> into) {
  if (continueOrErrorPending() && !body_.ended() && !body_.failed()) {
    const bool sent = co_await sendContinueIfDue();
    if (!sent) co_return BodyRead{0, false, error_};
  }
  BodyRead r = co_await body_.read(into);
  co_return r;
}

asio::awaitable<bool> RequestExchange::drop(std::int64_t limit) {
  if (continueOrErrorPending() && !body_.ended() && !body_.failed()) {
    const bool sent = co_await sendContinueIfDue();
    if (!sent) co_return false;
  }
  const bool ended = co_await body_.drop(limit);
  co_return ended;
}

bool RequestExchange::headGoesOutNow(bool closing, BodyVerdict& verdict) {
  continueDue_ = false;  // no interim answer once the final answer has begun
  if (closing) verdict = BodyVerdict::close;
  else if (body_.ended()) verdict = BodyVerdict::persist;
  else if (body_.failed() || error_) verdict = BodyVerdict::close;
  // A client that waits for "100 Continue" may never send the body: do not wait for it.
  else if (askedContinue_) verdict = BodyVerdict::close;
  else if (body_.chunked()) return false;  // its length shows only by reading it
  else if (body_.remaining() >= kMaxDroppedBody) verdict = BodyVerdict::close;
  else {
    dropAfter_ = true;
    verdict = BodyVerdict::dropAfter;
  }
  return true;
}

asio::awaitable<BodyVerdict> RequestExchange::headGoesOut(bool closing) {
  BodyVerdict verdict;
  if (headGoesOutNow(closing, verdict)) co_return verdict;
  // Reads ahead by up to 262,145 data bytes; a longer body or a failed read closes the connection.
  bool ended = co_await body_.drop(kMaxDroppedBody + 1);
  co_return ended ? BodyVerdict::persist : BodyVerdict::close;
}

asio::awaitable<bool> RequestExchange::finish() {
  if (!dropAfter_) co_return true;
  dropAfter_ = false;
  // Only a body of declared length gets here. remaining() is taken now, so bytes read since the
  // verdict are not counted again.
  co_return co_await body_.drop(body_.remaining());
}

}  // namespace web
