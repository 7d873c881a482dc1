/*
 * Keeps an error as an immutable body behind a shared pointer, so copying an Error copies only the
 * pointer and a null pointer means no error. The text of a status error is built once, when the
 * Error is made, and takes in the text of its inner error.
 */
#include "server/http1/error.h"

namespace web {

struct Error::Body {
  std::string text;
  std::shared_ptr<const StatusError> status;
};

Error::Error(std::string text) : body_(std::make_shared<const Body>(Body{std::move(text), nullptr})) {}

Error::Error(std::shared_ptr<const StatusError> status) {
  // Must run before `status` is moved into the body, which leaves it null; a null `status` may not
  // be passed.
  std::string text = status->describe();
  body_ = std::make_shared<const Body>(Body{std::move(text), std::move(status)});
}

const std::string& Error::text() const {
  static const std::string empty;
  return body_ ? body_->text : empty;
}

const StatusError* Error::statusError() const { return body_ ? body_->status.get() : nullptr; }

std::string StatusError::describe() const {
  std::string out = "code=" + std::to_string(code) + ", message=" + message;
  if (inner) out += ", internal=" + inner.text();
  return out;
}

Error makeStatusError(int code, std::string message, Error inner) {
  return Error(std::make_shared<const StatusError>(StatusError{code, std::move(message), std::move(inner)}));
}

const Error& errNotFound() {
  static const Error e = makeStatusError(404, "Not Found");
  return e;
}

const Error& errMethodNotAllowed() {
  static const Error e = makeStatusError(405, "Method Not Allowed");
  return e;
}

}  // namespace web
