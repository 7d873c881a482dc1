#pragma once
// A response writer that records what a handler wrote, and a runner for handler coroutines.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "server/http1/response_writer.h"

namespace static_test {

/// Records the status, the headers as fixed by writeHeader, and every body piece.
class RecordingWriter : public web::ResponseWriter {
 public:
  web::ResponseHeaders& headers() override { return headers_; }
  void writeHeader(int status) override {
    if (status_ != 0) return;
    status_ = status;
    fixed_ = headers_;
  }
  asio::awaitable<web::WriteResult> write(std::string_view bytes) override {
    if (status_ == 0) writeHeader(200);
    pieces.push_back(bytes.size());
    body.append(bytes);
    co_return web::WriteResult{bytes.size(), {}};
  }

  int status() const { return status_; }
  /// The headers as they were when the status was written.
  const web::ResponseHeaders& sent() const { return fixed_; }

  std::string body;
  std::vector<std::size_t> pieces;

 private:
  web::ResponseHeaders headers_, fixed_;
  int status_ = 0;
};

/// Runs one coroutine to its end on a private io_context.
template <typename T>
T run(asio::awaitable<T> a) {
  asio::io_context io;
  auto f = asio::co_spawn(io, std::move(a), asio::use_future);
  io.run();
  return f.get();
}

/// A fresh temporary directory, removed with its contents at the end.
class TempDir {
 public:
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "static_test.XXXXXX").string();
    path_ = ::mkdtemp(t.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace static_test
