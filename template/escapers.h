#pragma once
// The escapers, and which chain of them a print tag gets in each context.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "template/context.h"
#include "template/value.h"

namespace tmpl {

/// One escaper; a print tag applies a chain of them, first to last.
enum class Escaper : std::uint8_t {
  none,
  html,          // the escaping table: element text, RCDATA, quoted attribute values
  htmlUnquoted,  // the table, white space, "=" and "`" as references; "" as "_empty_"
  urlFilter,     // a URL whose scheme is not http, https or mailto becomes "#unsafe-url"
  urlNormalize,  // percent-encodes the bytes that may not stand in a URL
  urlQuery,      // percent-encodes all but letters, digits and "-._~"
  urlInStyle,    // percent-encodes "'", "(" and ")", which would end a style url()
  jsValue,       // the value as a script literal between blanks
  jsString,      // the content of a script string
  jsRegexp,      // the content of a script regexp literal
  cssValue,      // a style declaration value, else "unsafe-value"
  cssString,     // the content of a style string
  drop,          // comments: the value is not written
};

/// The escapers of one print tag, in order.
struct Chain {
  std::array<Escaper, 4> steps{};
  std::uint8_t size = 0;

  void push(Escaper e) { steps[size++] = e; }
  Escaper first() const { return size ? steps[0] : Escaper::none; }
  friend bool operator==(const Chain&, const Chain&) = default;
};

/// What a print tag in a context does: its chain and the context after it, or an error.
struct PrintPlan {
  Chain chain;
  Context after;
  std::string_view error;  // non-empty: the place is ambiguous
};

/// The chain for a print tag in `c`.
PrintPlan planPrint(Context c);

/// Appends `in` through the escaping table alone: the html escaper.
void escapeHtml(std::string_view in, std::string& out);

/// Appends `in` escaped by the text escaper `e` (any but jsValue and drop). escapeText calls it
/// for every escaper but html, which it calls directly; html is still handled here too.
void escapeOtherText(Escaper e, std::string_view in, std::string& out);

/// Appends `in` escaped by the text escaper `e` (any but jsValue and drop) to `out`. Most
/// prints of a page take the html escaper, which is called without the switch over the rest.
inline void escapeText(Escaper e, std::string_view in, std::string& out) {
  if (e == Escaper::html) escapeHtml(in, out);
  else escapeOtherText(e, in, out);
}

/// Appends `v` as JSON, with the script string escapes inside its strings.
void appendJson(const Value& v, std::string& out);

/// Appends `v` as a script literal with a blank on each side.
void appendJsValue(const Value& v, std::string& out);

}  // namespace tmpl
