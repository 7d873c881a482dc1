#pragma once
// The engine's error value: empty, or the text of what went wrong.

#include <memory>
#include <string>
#include <string_view>

namespace tmpl {

/// An error of the template engine: empty (no error) or a text; cheap to copy.
class Error {
 public:
  Error() = default;
  /// An error with the given text.
  explicit Error(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}

  /// True when this holds an error.
  explicit operator bool() const { return static_cast<bool>(text_); }
  /// The error's text; empty for no error.
  const std::string& text() const;

 private:
  std::shared_ptr<const std::string> text_;
};

/// `text` in double quotes with backslash escapes, as error texts quote names.
std::string quoted(std::string_view text);

/// "template: "NAME" is undefined".
Error undefinedError(std::string_view name);
/// "template: "NAME" is an incomplete template".
Error incompleteError(std::string_view name);

}  // namespace tmpl
