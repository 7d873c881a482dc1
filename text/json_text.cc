#include "text/json_text.h"

#include "text/utf8.h"

namespace text {
namespace {

constexpr char kHex[] = "0123456789abcdef";

char* putU00(char* at, unsigned char c) {
  at[0] = '\\';
  at[1] = 'u';
  at[2] = '0';
  at[3] = '0';
  at[4] = kHex[c >> 4];
  at[5] = kHex[c & 0xF];
  return at + 6;
}

void appendU00(std::string& out, unsigned char c) {
  char escape[6];
  out.append(escape, putU00(escape, c));
}

}  // namespace

char* putJsonEscape(char* at, unsigned char c) {
  char second;
  switch (c) {
    case '"': second = '"'; break;
    case '\\': second = '\\'; break;
    case '\b': second = 'b'; break;
    case '\f': second = 'f'; break;
    case '\n': second = 'n'; break;
    case '\r': second = 'r'; break;
    case '\t': second = 't'; break;
    default:
      return c >= 0x20 ? at : putU00(at, c);
  }
  at[0] = '\\';
  at[1] = second;
  return at + 2;
}

bool appendJsonEscape(std::string& out, unsigned char c) {
  char escape[kJsonEscapeMax];
  char* end = putJsonEscape(escape, c);
  out.append(escape, end);
  return end != escape;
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
