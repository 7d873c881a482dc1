#pragma once
// Error values that handlers return to the server.

#include <memory>
#include <string>
#include <string_view>

namespace web {

struct StatusError;

/// An error value: empty (no error) or an error with its text; a StatusError is one kind of it.
class Error {
 public:
  Error() = default;
  /// A plain error with the given text.
  explicit Error(std::string text);
  /// An error that carries an HTTP status.
  explicit Error(std::shared_ptr<const StatusError> status);

  /// True when this holds an error.
  explicit operator bool() const { return static_cast<bool>(body_); }
  /// The error's text; empty for no error.
  const std::string& text() const;
  /// The StatusError this error is, or null.
  const StatusError* statusError() const;

 private:
  struct Body;
  std::shared_ptr<const Body> body_;
};

/// An error that carries an HTTP status and a message; `inner` is optional.
struct StatusError {
  int code = 500;
  std::string message;
  Error inner;

  /// "code=%d, message=%v" or, with an inner error, "code=%d, message=%v, internal=%v".
  std::string describe() const;
};

/// Makes an Error that is a StatusError.
Error makeStatusError(int code, std::string message, Error inner = {});

/// The shared 404 "Not Found" error, made once.
const Error& errNotFound();
/// The shared 405 "Method Not Allowed" error, made once.
const Error& errMethodNotAllowed();

}  // namespace web
