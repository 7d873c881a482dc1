#pragma once
// The escaping context: where in an HTML document a point of a template stands, and how
// template text moves it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tmpl {

/// The kind of place.
enum class State : std::uint8_t {
  text,         // element text
  rcdata,       // content of title or textarea, up to its end tag
  tagName,      // inside "<name": the text ended before the name did
  tag,          // inside a start tag, between attributes
  attrName,     // inside an attribute name
  afterName,    // after an attribute name, before "=" or the next attribute
  beforeValue,  // after "=", before the value
  attr,         // a plain attribute value
  url,          // a URL attribute value
  srcdoc,       // a srcdoc attribute value: a whole HTML document of its own
  js,           // script: an expression
  jsDqStr,      // script: "string"
  jsSqStr,      // script: 'string'
  jsTmplLit,    // script: `template literal`
  jsRegexp,     // script: /regexp/
  jsLineCmt,    // script: // comment
  jsBlockCmt,   // script: /* comment */
  css,          // style: declarations
  cssDqStr,     // style: "string"
  cssSqStr,     // style: 'string'
  cssUrl,       // style: url( unquoted )
  cssDqUrl,     // style: url("...")
  cssSqUrl,     // style: url('...')
  cssCmt,       // style: /* comment */
  htmlCmt,      // <!-- HTML comment -->
  error,        // no single place: the outcome of joining places that differ
};

/// How the attribute value that holds the place ends.
enum class Delim : std::uint8_t { none, doubleQuote, singleQuote, spaceOrTagEnd };

/// Where in a URL: at its start, before "?" or "#", or after one of them.
enum class UrlPart : std::uint8_t { none, preQuery, queryOrFrag };

/// In a script expression: whether a "/" would start a regexp or divide.
enum class JsSlash : std::uint8_t { none, regexp, divOp };

/// The element whose content or start tag holds the place, where it matters.
enum class Element : std::uint8_t { none, script, style, textarea, title };

/// The kind of the attribute being named (attrName, afterName, beforeValue).
enum class AttrKind : std::uint8_t { none, script, style, url, srcdoc };

/// A place in an HTML document.
struct Context {
  State state = State::text;
  Delim delim = Delim::none;
  UrlPart urlPart = UrlPart::none;
  JsSlash slash = JsSlash::none;
  Element element = Element::none;
  AttrKind attr = AttrKind::none;
  friend bool operator==(const Context&, const Context&) = default;
};

/// Where text moved the context into a place that no template tag may follow it into.
struct TextFault {
  std::size_t offset = 0;   // byte offset in the text
  std::string_view what;    // description
};

/// The context after the template text `text` starting in `c`; on a fault, State::error.
Context afterText(Context c, std::string_view text, TextFault& fault);

/// The context where both `a` and `b` stand, allowing for a place that a following tag would
/// start anyway (a start tag's next attribute name, an unquoted value after "="); State::error
/// when there is none.
Context join(Context a, Context b);

/// The context of an unquoted attribute value that starts at `c` (after "=").
Context valueStart(Context c, Delim delim);

/// A short description for error texts: "element text", "double-quoted URL attribute value".
std::string describe(const Context& c);

}  // namespace tmpl
