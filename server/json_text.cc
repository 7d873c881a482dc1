#include "server/json_text.h"

#include "logging/text_forms.h"

namespace web {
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
  while (!text.empty()) {
    char32_t cp;
    std::size_t len = logging::decodeUtf8(text, cp);
    if (len == 0) {
      out += "\\ufffd";
      text.remove_prefix(1);
      continue;
    }
    std::string_view ch = text.substr(0, len);
    text.remove_prefix(len);
    if (cp < 0x80 && appendJsonEscape(out, static_cast<unsigned char>(cp))) continue;
    if (cp == '<' || cp == '>' || cp == '&') {
      // "</script>" in a JSON text inside an HTML page cannot end its script.
      appendU00(out, static_cast<unsigned char>(cp));
    } else if (cp == 0x2028 || cp == 0x2029) {
      // Line terminators in JavaScript: a JSON text pasted into a script stays one statement.
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out += ch;
    }
  }
}

}  // namespace web
