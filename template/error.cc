/*
 * Gives access to an error's text and builds the two template-name errors, both quoting the name
 * through one helper.
 */
#include "template/error.h"

#include "text/quote.h"

namespace tmpl {

// With no error, returns a shared static empty string, since a reference to a local would dangle.
const std::string& Error::text() const {
  static const std::string empty;
  return text_ ? *text_ : empty;
}

std::string quoted(std::string_view text) {
  std::string out;
  text::appendQuoted(out, text);
  return out;
}

Error undefinedError(std::string_view name) { return Error("template: " + quoted(name) + " is undefined"); }

Error incompleteError(std::string_view name) {
  return Error("template: " + quoted(name) + " is an incomplete template");
}

}  // namespace tmpl
