#include "text/json_text.h"

#include "text/utf8.h"

namespace text {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendU00(std::string& out, unsigned char c) {
  out += "\\u00";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

}  // namespace

bool appendJsonEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return true;
    case '\\': out += "\\\\"; return true;
    case '\b': out += "\\b"; return true;
    case '\f': out += "\\f"; return true;
    case '\n': out += "\\n"; return true;
    case '\r': out += "\\r"; return true;
    case '\t': out += "\\t"; return true;
    default:
      if (c >= 0x20) return false;
      appendU00(out, c);
      return true;
  }
}

void appendJsonHtmlSafe(std::string& out, std::string_view text) {
  // Bytes that stay as they are go out in runs; `run` is where the current one began.
  std::size_t run = 0, i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    char32_t cp = c;
    if (c >= 0x80) len = decodeUtf8(text.substr(i), cp);
    bool plain = c >= 0x80 ? len != 0 && cp != 0x2028 && cp != 0x2029
                           : c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
    if (plain) {
      i += len;
      continue;
    }
    out.append(text.data() + run, i - run);
    if (len == 0) {
      out += "\\ufffd";
      len = 1;
    } else if (cp == '<' || cp == '>' || cp == '&') {
      // "</script>" in a JSON text inside an HTML page cannot end its script.
      appendU00(out, c);
    } else if (cp == 0x2028 || cp == 0x2029) {
      // Line terminators in JavaScript: a JSON text pasted into a script stays one statement.
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      appendJsonEscape(out, c);
    }
    i += len;
    run = i;
  }
  out.append(text.data() + run, text.size() - run);
}

}  // namespace text
