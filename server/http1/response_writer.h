#pragma once
// The connection layer's response writer as the request context sees it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "server/http1/error.h"

namespace web {

/// Response header fields in the order set; names are matched case-insensitively.
class ResponseHeaders {
 public:
  /// The first value of `name`, or an empty view.
  std::string_view get(std::string_view name) const;
  bool has(std::string_view name) const;
  /// Replaces every field `name` by one with `value`.
  void set(std::string_view name, std::string_view value);
  /// Adds a field, keeping any earlier ones of the same name.
  void add(std::string_view name, std::string_view value);
  /// Removes every field `name`.
  void del(std::string_view name);
  /// Removes every field. The strings of a few short fields are kept for the next answer's,
  /// so that an ordinary answer's fields allocate nothing once the writer has served one.
  void clear();
  /// Removes every field and gives the kept strings to the thread's other answers: an idle
  /// connection keeps nothing of its last answer.
  void release();
  std::span<const std::pair<std::string, std::string>> fields() const { return {fields_.data(), count_}; }

 private:
  /// The field at the end, in a kept slot where one is free.
  void push(std::string_view name, std::string_view value);

  std::vector<std::pair<std::string, std::string>> fields_;  ///< the first count_ are the fields
  std::size_t count_ = 0;
  bool outgrown_ = false;  ///< more slots, or a longer string, than clear keeps have been used
};

/// The outcome of a body write: how many bytes the writer accepted, and the error.
struct WriteResult {
  std::size_t n = 0;
  Error error;
};

/// One request's answer on the wire. The connection layer implements it.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  /// The header map; changes count only before writeHeader.
  virtual ResponseHeaders& headers() = 0;
  /// Fixes the status and the headers. Later calls are ignored.
  virtual void writeHeader(int status) = 0;
  /// Appends body bytes (writeHeader(200) first if no status was written).
  virtual asio::awaitable<WriteResult> write(std::string_view bytes) = 0;
  /// Appends `length` bytes of the open file `fd` from `offset` as body bytes, in pieces of at
  /// most 32 KiB. This default reads them into a buffer and calls write(); a writer may instead
  /// hand them from the file to the socket without copying them. A file that ends early or
  /// cannot be read ends the body with an error.
  virtual asio::awaitable<WriteResult> writeFile(int fd, std::int64_t offset, std::size_t length);

  /// Like write(), for bytes that the caller keeps valid and unchanged while holding() is true:
  /// the writer may keep them unsent, by reference, until its next write or the end of the
  /// answer, so that they leave in one send with what follows them. This default writes them.
  virtual asio::awaitable<WriteResult> writeHeld(std::string_view bytes) { return write(bytes); }
  /// True while bytes given to writeHeld wait unsent.
  virtual bool holding() const { return false; }
  /// The handler has ended: what writeHeld left waiting goes out with the end of the body, and
  /// no body bytes may follow. Returns the failure of that send; does nothing when nothing waits.
  virtual asio::awaitable<Error> endHeld();
};

}  // namespace web
