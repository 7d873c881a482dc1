/*
 * Reads one request body, of declared length or chunked, taking bytes already in the shared input
 * buffer before it turns to the socket. start() resets the state for each request; read() hands
 * data to the caller while drop() throws it away, and both move the same counters and decoder, so
 * either can go on where the other stopped. A failure is kept and ends both until the next
 * start().
 */
#include "server/http1/request_body.h"

#include <algorithm>
#include <cstring>

#include <asio/error.hpp>

#include "server/http1/socket_io.h"
#include "server/http1/sys_error.h"

namespace web {
namespace {

// The socket is read only while the body is incomplete, so the peer's orderly close is a
// truncation here, not an end.
std::string readFailure(const std::error_code& ec) {
  if (ec == asio::error::eof) return "unexpected EOF";
  return "read: " + systemReason(ec.value());
}

}  // namespace

void RequestBody::start(std::int64_t length, bool chunked) {
  decoder_ = ChunkedDecoder{};
  chunked_ = chunked;
  remaining_ = chunked ? 0 : length;
  ended_ = !chunked && length == 0;
  error_ = Error{};
}

BodyRead RequestBody::fail(std::string text) {
  error_ = Error(std::move(text));
  return BodyRead{0, false, error_};
}

// Serves chunked bodies only, as it may take in bytes past the body's end; those stay in the input
// buffer for the next request.
asio::awaitable<bool> RequestBody::fill() {
  input_.compact();
  std::span<char> space = input_.space();
  auto [ec, n] = co_await receiveSome(socket_, asio::buffer(space.data(), space.size()));
  if (ec) {
    fail(readFailure(ec));
    co_return false;
  }
  input_.filled(n);
  co_return true;
}

asio::awaitable<BodyRead> RequestBody::read(std::span<char> into) {
  if (error_) co_return BodyRead{0, false, error_};
  if (ended_) co_return BodyRead{0, true, {}};
  // Zero bytes with neither end nor error: the body is untouched.
  if (into.empty()) co_return BodyRead{};

  if (!chunked_) {
    // With 10 bytes left and room for 4, at most 4 are taken and remaining_ drops to 6; the end is
    // reported together with the last bytes.
    std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(remaining_, static_cast<std::int64_t>(into.size())));
    std::string_view buffered = input_.pending();
    std::size_t n;
    if (!buffered.empty()) {
      n = std::min(buffered.size(), want);
      std::memcpy(into.data(), buffered.data(), n);
      input_.consume(n);
    } else {
      auto [ec, got] = co_await receiveSome(socket_, asio::buffer(into.data(), want));
      if (ec) co_return fail(readFailure(ec));
      n = got;
    }
    remaining_ -= static_cast<std::int64_t>(n);
    ended_ = remaining_ == 0;
    co_return BodyRead{n, ended_, {}};
  }

  for (;;) {
    std::string_view buffered = input_.pending();
    if (!buffered.empty()) {
      ChunkedDecoder::Step step = decoder_.decode(buffered, into.data(), into.size());
      input_.consume(step.consumed);
      if (step.status == ChunkedDecoder::Status::malformed) {
        BodyRead r = fail("malformed chunked encoding");
        r.n = step.produced;  // the data before the fault
        co_return r;
      }
      ended_ = step.status == ChunkedDecoder::Status::done;
      // Input that held only framing gives no data; the loop goes on rather than return an empty
      // read.
      if (step.produced > 0 || ended_) co_return BodyRead{step.produced, ended_, {}};
    }
    if (std::uint64_t left = decoder_.dataLeft(); left > 0) {
      // Chunk data goes straight into the caller's buffer, never past the chunk.
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, into.size()));
      auto [ec, got] = co_await receiveSome(socket_, asio::buffer(into.data(), want));
      if (ec) co_return fail(readFailure(ec));
      decoder_.tookData(got);
      // Even a finished chunk is not the end: the last chunk and the trailer section are still to
      // come.
      co_return BodyRead{got, false, {}};
    }
    if (!co_await fill()) co_return BodyRead{0, false, error_};
  }
}

// Reaching the limit sets no error, so the body can still be read on. With 100 declared bytes
// left, a limit of 100 gives true; 99 gives false with 1 byte left.
asio::awaitable<bool> RequestBody::drop(std::int64_t limit) {
  std::int64_t left = limit;
  while (!ended_) {
    if (error_) co_return false;
    // Past the limit only framing may still be read: the last chunk and the trailer section.
    if (left <= 0 && (!chunked_ || decoder_.dataLeft() > 0)) co_return false;
    std::string_view buffered = input_.pending();
    if (buffered.empty()) {
      if (chunked_) {
        if (!co_await fill()) co_return false;
        continue;
      }
      // Never read past the declared end: what follows is the next request.
      input_.compact();
      std::span<char> space = input_.space();
      std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(remaining_, static_cast<std::int64_t>(space.size())));
      auto [ec, got] = co_await receiveSome(socket_, asio::buffer(space.data(), want));
      if (ec) {
        fail(readFailure(ec));
        co_return false;
      }
      input_.filled(got);
      continue;
    }
    if (chunked_) {
      // No output buffer, as the data is dropped; `left` bounds how much of it one step may take.
      ChunkedDecoder::Step step = decoder_.decode(buffered, nullptr, static_cast<std::size_t>(left));
      input_.consume(step.consumed);
      if (step.status == ChunkedDecoder::Status::malformed) {
        fail("malformed chunked encoding");
        co_return false;
      }
      left -= static_cast<std::int64_t>(step.produced);
      ended_ = step.status == ChunkedDecoder::Status::done;
    } else {
      std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>({remaining_, left, static_cast<std::int64_t>(buffered.size())}));
      input_.consume(n);
      remaining_ -= static_cast<std::int64_t>(n);
      left -= static_cast<std::int64_t>(n);
      ended_ = remaining_ == 0;
    }
  }
  co_return true;
}

}  // namespace web
