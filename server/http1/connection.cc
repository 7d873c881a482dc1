// The connection task: reads requests one after another, answers those that cannot be read,
// hands the others to dispatchRequest, frames the answers and keeps the connection while
// HTTP/1.x lets it persist (RFC 9112 9.3). There are no time-outs: a connection may stay
// silent for ever.
#include "server/http1/connection.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <utility>

#include <asio/steady_timer.hpp>

#include "server/http1/answer_writer.h"
#include "server/http1/asio_compat.h"
#include "server/http1/input_buffer.h"
#include "server/http1/peer_address.h"
#include "server/http1/request_body.h"
#include "server/http1/request_exchange.h"
#include "server/http1/request_head.h"
#include "server/http1/routed_path.h"
#include "server/http1/socket_io.h"
#include "server/http1/stack_trace.h"

namespace web {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

/// Room kept after a request head for the framing of a chunked body.
constexpr std::size_t kMinBodyRoom = 1024;
/// Capacity of the decoded-path storage that a connection keeps from one request to the next.
constexpr std::size_t kKeptPathCapacity = 256;
/// Body of "OPTIONS *" that is read and dropped; a longer one closes the connection.
constexpr std::int64_t kMaxOptionsBody = 4096;
/// How long a connection stays half-closed before it closes when the client may still be
/// sending, so that the client reads the last answer before a reset can destroy it.
constexpr auto kLingerTime = 500ms;

/// Removes the connection from the registry of open connections when the task ends.
class Registration {
 public:
  Registration(LiveConnections& registry, std::string_view peer) : registry_(registry), token_(registry.add(std::string(peer))) {}
  ~Registration() { registry_.remove(token_); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  LiveConnections::Entry& entry() { return *token_; }

 private:
  LiveConnections& registry_;
  LiveConnections::Token token_;
};

/// What the answer writer must know of a request.
AnswerContext answerContextOf(const RequestHead& head) {
  AnswerContext c;
  c.head = head.method == "HEAD";
  c.http11 = head.atLeast11();
  c.clientClose = head.connectionClose || (!c.http11 && !head.keepAlive);
  // The HTTP/2 preface and a request with doubtful framing end the connection (RFC 9112 6.1, 6.3).
  c.forceClose = head.preface || head.ambiguousFraming;
  return c;
}

/// One accepted connection: its buffers, the request in progress and the steps of serving it.
class Connection {
 public:
  Connection(ConnectionHost& host, tcp::socket socket)
      : host_(host),
        socket_(std::move(socket)),
        peer_(remoteEndpoint(socket_)),
        registration_(host.liveConnections(), peer_.text()),
        live_(registration_.entry()),
        body_(socket_, input_),
        exchange_(socket_, body_),
        writer_(socket_, exchange_) {}

  /// Requests one after another until the connection closes.
  asio::awaitable<void> run() {
    for (;;) {
      const bool arrived = co_await awaitRequest();
      if (!arrived) co_return;
      // A head that is in the read buffer whole (the usual case) is taken without a wait, and
      // without the frame of one.
      HeadScan scan;
      const std::size_t buffered = findHeadEnd(input_.pending(), scan);
      const HeadOutcome head = buffered != 0 ? takeHead(buffered) : co_await readHead(scan);
      if (head == HeadOutcome::ended) co_return;
      if (head == HeadOutcome::refused) {
        co_await refuseHead();
        co_return;
      }
      const bool persists = co_await answerRequest();
      if (!persists) co_return;
      endRequest();
    }
  }

 private:
  enum class HeadOutcome { request, refused, ended };

  static tcp::endpoint remoteEndpoint(const tcp::socket& socket) {
    std::error_code ec;
    return socket.remote_endpoint(ec);
  }

  /// Waits, with no time limit, for the first bytes of the next request unless some are there
  /// already (pipelined), and reads them. While it waits, the connection's buffers serve other
  /// connections, so an idle connection holds none. False when the peer is gone.
  asio::awaitable<bool> awaitRequest() {
    live_.state = "idle";
    if (!input_.pending().empty()) co_return true;
    writer_.release();
    input_.release();
    for (;;) {
      auto [waitError] = co_await awaitReadable(socket_);
      if (waitError) co_return false;
      // The wait may end on readiness whose bytes are gone already (a new connection's first
      // wait always does): only bytes that have come end it, and otherwise the connection
      // waits again, holding no buffer.
      input_.acquire();
      std::span<char> space = input_.space();
      auto [readError, n] = receiveNow(socket_, asio::buffer(space.data(), std::min(space.size(), kMaxHeadBytes)));
      if (!readError) {
        input_.filled(n);
        co_return true;
      }
      if (!nothingYet(readError)) co_return false;  // end of input or a failed read: no answer
      input_.release();
    }
  }

  /// Reads the rest of the next head through the read buffer, within the head limit, and takes
  /// it; `scan` is where the search for its end stands.
  asio::awaitable<HeadOutcome> readHead(HeadScan& scan) {
    std::size_t headEnd = 0;
    while ((headEnd = findHeadEnd(input_.pending(), scan)) == 0 && input_.pending().size() < kMaxHeadBytes) {
      if (input_.space().empty()) input_.grow(std::min(input_.capacity() * 2, kMaxHeadBytes + kMinBodyRoom));
      std::span<char> space = input_.space();
      std::size_t want = std::min(space.size(), kMaxHeadBytes - input_.pending().size());
      auto [readError, n] = co_await receiveSome(socket_, asio::buffer(space.data(), want));
      if (readError) co_return HeadOutcome::ended;  // end of input or a failed read: no answer
      input_.filled(n);
      live_.state = "reading";
    }
    co_return takeHead(headEnd);
  }

  /// Parses the head in the read buffer into the request (`headEnd` is its end, or 0 when the
  /// buffer holds no whole head); the head's bytes stay pinned in the buffer while the request
  /// is served.
  HeadOutcome takeHead(std::size_t headEnd) {
    if (headEnd != 0 && input_.capacity() - headEnd < kMinBodyRoom) input_.grow(headEnd + kMinBodyRoom);
    // The end the scan found is the head's: the parser need not look for it again.
    parsed_ = headEnd != 0 ? parseFoundHead(input_.pending(), headEnd, request_) : parseHead(input_.pending(), request_);
    if (parsed_.status != ParseStatus::complete) return HeadOutcome::refused;
    input_.pin(parsed_.used);  // the request's views point into the head
    setRequestPaths(request_.targetPath, decodedPath_, request_.path, request_.rawPath);  // escapes checked by parseHead
    request_.peer = peer_.text();
    request_.peerIp = peer_.ip();
    request_.peerLoopback = peer_.loopback();
    request_.body = &exchange_;
    return HeadOutcome::request;
  }

  /// Answers a head that cannot be read with the server's own answer, then closes.
  asio::awaitable<void> refuseHead() {
    live_.state = "closing";
    std::string_view answer = headErrorAnswer(parsed_.error);
    std::array<asio::const_buffer, 1> pieces = {asio::buffer(answer.data(), answer.size())};
    co_await sendAll(socket_, pieces);
    co_await close(parsed_.error == HeadError::tooLarge || unreadInput());
  }

  /// Serves the request whose head was read: the server's own answer or the routed one, framed
  /// on the wire. True when the connection carries on; else it is closed.
  asio::awaitable<bool> answerRequest() {
    live_.state = "serving";
    live_.requests.fetch_add(1, std::memory_order_relaxed);
    body_.start(request_.contentLength.value_or(0), request_.chunked);
    // RFC 9110 10.1.1: "100-continue" counts on HTTP/1.1 requests that have a body.
    exchange_.start(request_.expect == Expectation::continue100 && request_.atLeast11());
    writer_.start(answerContextOf(request_));

    if (request_.expect == Expectation::other) {
      // RFC 9110 10.1.1: an expectation this server cannot meet.
      writer_.headers().set("Connection", "close");
      writer_.writeHeader(417);
    } else if (request_.form == TargetForm::asterisk && request_.method == "OPTIONS") {
      // The server's own options: nothing to say beyond an empty answer (RFC 9110 9.3.7).
      const bool dropped = co_await exchange_.drop(kMaxOptionsBody);
      if (!dropped) writer_.headers().set("Connection", "close");
      writer_.headers().set("Content-Length", "0");
      writer_.writeHeader(200);
    } else {
      // Handed to the router here, not in a task of its own: a fault that escapes it is
      // reported and ends only this connection, dropping what it had not sent yet.
      bool faulted = false;
      std::string faultText, trace;
      try {
        co_await host_.dispatchRequest(request_, writer_);
      } catch (...) {
        faulted = true;
        faultText = currentFaultText();
        trace = stackTrace();
      }
      if (faulted) {
        host_.errorLog().write("http: panic serving " + std::string(peer_.text()) + ": " + faultText + "\n" + trace);
        std::error_code ec;
        socket_.close(ec);
        co_return false;
      }
    }

    bool persists = co_await writer_.finish();
    if (persists && exchange_.dropsAfter()) persists = co_await exchange_.finish();
    if (!persists) {
      live_.state = "closing";
      co_await close(!exchange_.bodyEnded() || unreadInput());
    }
    co_return persists;
  }

  /// Gives back what the request held, so that nothing of it stays while the connection waits
  /// for the next one.
  void endRequest() {
    request_.headers.clear();
    if (decodedPath_.capacity() > kKeptPathCapacity) std::string().swap(decodedPath_);
    input_.reset();
  }

  bool unreadInput() {
    std::error_code ec;
    return socket_.available(ec) > 0 && !ec;
  }

  /// Closes after the last answer: at once, or after a half-close and a pause when the client
  /// may still be sending (RFC 9112 9.6), so that it reads the answer before a reset destroys it.
  asio::awaitable<void> close(bool linger) {
    std::error_code ec;
    if (linger) {
      socket_.shutdown(tcp::socket::shutdown_send, ec);
      asio::steady_timer pause(socket_.get_executor(), kLingerTime);
      co_await pause.async_wait(kAsTuple);
    }
    socket_.close(ec);
  }

  ConnectionHost& host_;
  tcp::socket socket_;
  const PeerAddress peer_;
  Registration registration_;
  LiveConnections::Entry& live_;
  InputBuffer input_;
  RequestBody body_;
  RequestExchange exchange_;
  AnswerWriter writer_;
  Request request_;
  ParseResult parsed_;
  std::string decodedPath_;  ///< the decoded path where it differs from the path as sent
};

}  // namespace

asio::awaitable<void> serveConnection(ConnectionHost& host, tcp::socket socket) {
  Connection connection(host, std::move(socket));
  co_await connection.run();
}

}  // namespace web
