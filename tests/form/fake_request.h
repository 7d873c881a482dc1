#pragma once
// Test doubles for the connection layer: a body reader over a string and a response writer
// into memory, and a way to run one coroutine to its end.

#include <algorithm>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "server/http1/request.h"
#include "server/http1/response_writer.h"

namespace testing_fakes {

/// Hands out `body` in pieces of at most `piece` bytes; the read that takes the last bytes
/// reports the end, or, with `failAtEnd`, an error instead (a body cut short).
class StringBodyReader : public web::BodyReader {
 public:
  explicit StringBodyReader(std::string body = {}, std::size_t piece = 1 << 20, bool failAtEnd = false)
      : body_(std::move(body)), piece_(piece), failAtEnd_(failAtEnd) {}

  asio::awaitable<web::BodyRead> read(std::span<char> into) override {
    ++reads;
    largestRead = std::max(largestRead, into.size());
    std::size_t n = std::min({into.size(), piece_, body_.size() - at_});
    std::memcpy(into.data(), body_.data() + at_, n);
    at_ += n;
    delivered += n;
    web::BodyRead r;
    r.n = n;
    if (at_ == body_.size()) {
      if (failAtEnd_) r.error = web::Error("unexpected EOF");
      else r.end = true;
    }
    co_return r;
  }

  int reads = 0;              ///< calls of read
  std::size_t delivered = 0;  ///< bytes handed out
  std::size_t largestRead = 0;  ///< the most room any read offered

 private:
  std::string body_;
  std::size_t piece_;
  bool failAtEnd_;
  std::size_t at_ = 0;
};

/// Collects the status, headers and body of one answer.
class MemoryResponseWriter : public web::ResponseWriter {
 public:
  web::ResponseHeaders& headers() override { return headers_; }
  void writeHeader(int s) override {
    if (status == 0) status = s;
  }
  asio::awaitable<web::WriteResult> write(std::string_view bytes) override {
    if (status == 0) status = 200;
    if (failWrites) co_return web::WriteResult{0, web::Error("write: broken pipe")};
    body += bytes;
    co_return web::WriteResult{bytes.size(), {}};
  }

  int status = 0;
  std::string body;
  bool failWrites = false;

 private:
  web::ResponseHeaders headers_;
};

/// Runs `task` on a fresh io_context to its end and returns its result.
template <typename T>
T runTask(asio::awaitable<T> task) {
  asio::io_context io;
  T result{};
  std::exception_ptr failure;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T r) {
    failure = e;
    result = std::move(r);
  });
  io.run();
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace testing_fakes
