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
#include "server/http1/request_head.h"
#include "server/routing/routed_path.h"
#include "server/http1/socket_io.h"
#include "server/http1/stack_trace.h"
#include "server/web_server.h"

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

bool unreadInput(tcp::socket& socket) {
  std::error_code ec;
  return socket.available(ec) > 0 && !ec;
}

/// Closes after the last answer: at once, or after a half-close and a pause when the client may
/// still be sending (RFC 9112 9.6).
asio::awaitable<void> closeConnection(tcp::socket& socket, bool linger) {
  std::error_code ec;
  if (linger) {
    socket.shutdown(tcp::socket::shutdown_send, ec);
    asio::steady_timer pause(socket.get_executor(), kLingerTime);
    co_await pause.async_wait(kAsTuple);
  }
  socket.close(ec);
}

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

}  // namespace

asio::awaitable<void> serveConnection(WebServer& server, tcp::socket socket) {
  std::error_code ec;
  const PeerAddress peer(socket.remote_endpoint(ec));
  Registration registration(server.liveConnections(), peer.text());
  LiveConnections::Entry& live = registration.entry();

  InputBuffer input;
  RequestBody body(socket, input);
  AnswerWriter writer(socket, body);
  RequestHead head;
  Request request;
  std::string decodedPath;

  for (;;) {
    // The next head, through the read buffer and within the head limit; bytes of a pipelined
    // request may already be there.
    live.state = "idle";
    if (input.pending().empty()) {
      // Nothing of a next request has come yet: while the connection waits, its buffers serve
      // other connections, so an idle connection holds none.
      writer.release();
      input.release();
      auto [waitError] = co_await socket.async_wait(tcp::socket::wait_read, kAsTuple);
      if (waitError) break;
      input.acquire();
    }
    HeadScan scan;
    std::size_t headEnd = 0;
    bool inputEnded = false;
    while ((headEnd = findHeadEnd(input.pending(), scan)) == 0 && input.pending().size() < kMaxHeadBytes) {
      if (input.space().empty()) input.grow(std::min(input.capacity() * 2, kMaxHeadBytes + kMinBodyRoom));
      std::span<char> space = input.space();
      std::size_t want = std::min(space.size(), kMaxHeadBytes - input.pending().size());
      auto [readError, n] = co_await receiveSome(socket, asio::buffer(space.data(), want));
      if (readError) {
        inputEnded = true;  // end of input or a failed read: no answer
        break;
      }
      input.filled(n);
      live.state = "reading";
    }
    if (inputEnded) break;
    if (headEnd != 0 && input.capacity() - headEnd < kMinBodyRoom) input.grow(headEnd + kMinBodyRoom);

    ParseResult parsed = parseHead(input.pending(), head);
    if (parsed.status != ParseStatus::complete) {
      live.state = "closing";
      std::string_view answer = headErrorAnswer(parsed.error);
      std::array<asio::const_buffer, 1> pieces = {asio::buffer(answer.data(), answer.size())};
      co_await sendAll(socket, pieces);
      co_await closeConnection(socket, parsed.error == HeadError::tooLarge || unreadInput(socket));
      break;
    }
    input.pin(parsed.used);  // the request's views point into the head
    live.state = "serving";
    live.requests.fetch_add(1, std::memory_order_relaxed);

    request.method = head.method;
    request.target = head.target;
    request.versionMajor = head.versionMajor;
    request.versionMinor = head.versionMinor;
    std::swap(request.headers, head.headers);
    setRequestPaths(head.path, decodedPath, request.path, request.rawPath);  // escapes checked by parseHead
    request.query = head.query;
    request.host = head.host;
    request.contentLength = head.contentLength;
    request.peer = peer.text();
    request.peerIp = peer.ip();
    request.peerLoopback = peer.loopback();
    request.body = &body;

    // RFC 9110 10.1.1: "100-continue" counts on HTTP/1.1 requests that have a body.
    body.start(head.contentLength.value_or(0), head.chunked,
               head.expect == Expectation::continue100 && head.atLeast11(), &writer);
    writer.start(answerContextOf(head));

    if (head.expect == Expectation::other) {
      // RFC 9110 10.1.1: an expectation this server cannot meet.
      writer.headers().set("Connection", "close");
      writer.writeHeader(417);
    } else if (head.form == TargetForm::asterisk && head.method == "OPTIONS") {
      // The server's own options: nothing to say beyond an empty answer (RFC 9110 9.3.7).
      if (!co_await body.drop(kMaxOptionsBody)) writer.headers().set("Connection", "close");
      writer.headers().set("Content-Length", "0");
      writer.writeHeader(200);
    } else {
      bool faulted = false;
      std::string faultText, trace;
      try {
        co_await server.dispatchRequest(request, writer);
      } catch (...) {
        faulted = true;
        faultText = currentFaultText();
        trace = stackTrace();
      }
      if (faulted) {
        // Only this connection ends; what it had not sent yet is dropped.
        server.serverErrorLog.write("http: panic serving " + std::string(peer.text()) + ": " + faultText + "\n" + trace);
        socket.close(ec);
        break;
      }
    }

    bool persists = co_await writer.finish();
    if (persists && writer.dropBodyAfter()) persists = co_await body.drop(body.remaining());
    if (!persists) {
      live.state = "closing";
      co_await closeConnection(socket, !body.ended() || unreadInput(socket));
      break;
    }
    // Nothing of this request stays with the connection while it waits for the next one.
    request.headers.clear();
    if (decodedPath.capacity() > kKeptPathCapacity) std::string().swap(decodedPath);
    input.reset();
  }
}

}  // namespace web
