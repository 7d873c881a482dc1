#include "server/http1/request_head.h"

#include <array>
#include <string>
#include <cstring>
#include <limits>

#include "text/ascii.h"
#include "text/word_scan.h"

namespace web {
namespace {

using ByteTable = std::array<bool, 256>;

constexpr ByteTable makeTable(bool (*pred)(unsigned char)) {
  ByteTable t{};
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = pred(static_cast<unsigned char>(c));
  return t;
}

using text::isAlpha;
using text::isDigit;

// RFC 9110 5.6.2: tchar.
constexpr const ByteTable& kToken = text::kTokenChars;
// RFC 9110 5.5: field-vchar, SP and HTAB; obs-text is allowed.
constexpr ByteTable kFieldValue =
    makeTable([](unsigned char c) { return c == '\t' || c == ' ' || (c >= 0x21 && c != 0x7f); });
// Bytes of a request-target: visible characters and obs-text, no white space or control.
constexpr ByteTable kTarget = makeTable([](unsigned char c) { return c >= 0x21 && c != 0x7f; });
// RFC 3986 2.3 and 2.2: unreserved and sub-delims, the characters of a reg-name besides "%".
constexpr ByteTable kRegName = makeTable([](unsigned char c) {
  return isAlpha(c) || isDigit(c) ||
         (c != 0 && std::string_view("-._~!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos);
});

bool allOf(std::string_view s, const ByteTable& t) {
  for (char c : s)
    if (!t[static_cast<unsigned char>(c)]) return false;
  return true;
}

// allOf eight bytes at a time: a word in which `suspect` finds no byte holds only bytes of `t`.
template <typename Suspect>
bool allOfByWords(std::string_view s, const ByteTable& t, Suspect suspect) {
  return text::allBytesPass(s, suspect, [&t](unsigned char c) { return t[c]; });
}

// Only control bytes (tab among them) and DEL may fall outside kFieldValue and kTarget.
bool isFieldValue(std::string_view s) {
  return allOfByWords(s, kFieldValue, [](std::uint64_t w) { return text::bytesBelow(w, 0x20) | text::bytesEqual(w, 0x7f); });
}
bool isTarget(std::string_view s) {
  return allOfByWords(s, kTarget, [](std::uint64_t w) { return text::bytesBelow(w, 0x21) | text::bytesEqual(w, 0x7f); });
}

// Every "%" is followed by two hexadecimal digits (RFC 3986 2.1).
bool validEscapes(std::string_view s) {
  for (std::size_t i = s.find('%'); i != std::string_view::npos; i = s.find('%', i + 3)) {
    if (i + 2 >= s.size()) return false;
    if (!text::isHexDigit(s[i + 1]) || !text::isHexDigit(s[i + 2])) return false;
  }
  return true;
}

// Skips the empty lines (CRLF or LF) at `i`.
std::size_t skipEmptyLines(std::string_view b, std::size_t i) {
  for (;;) {
    if (i < b.size() && b[i] == '\n') {
      ++i;
    } else if (i + 1 < b.size() && b[i] == '\r' && b[i + 1] == '\n') {
      i += 2;
    } else {
      return i;
    }
  }
}

// The line at `i` without its terminator (LF, or CR LF: RFC 9112 2.2); `i` moves past it. The
// caller guarantees an LF ahead.
std::string_view takeLine(std::string_view b, std::size_t& i) {
  const char* start = b.data() + i;
  const char* lf = static_cast<const char*>(std::memchr(start, '\n', b.size() - i));
  std::size_t len = static_cast<std::size_t>(lf - start);
  i += len + 1;
  if (len > 0 && start[len - 1] == '\r') --len;
  return std::string_view(start, len);
}

// "HTTP/" DIGIT "." DIGIT (RFC 9112 2.3); the name is case-sensitive.
bool parseVersion(std::string_view s, int& major, int& minor) {
  if (s.size() != 8 || !s.starts_with("HTTP/") || s[6] != '.') return false;
  unsigned char a = static_cast<unsigned char>(s[5]), b = static_cast<unsigned char>(s[7]);
  if (!isDigit(a) || !isDigit(b)) return false;
  major = a - '0';
  minor = b - '0';
  return true;
}

// Splits an origin- or absolute-form path from its query and checks its escapes.
bool setPathAndQuery(std::string_view rest, RequestHead& out) {
  std::size_t q = rest.find('?');
  out.targetPath = rest.substr(0, q);
  out.query = q == std::string_view::npos ? std::string_view() : rest.substr(q + 1);
  return validEscapes(out.targetPath);
}

// RFC 9112 3.2: the request-target in one of its four forms.
bool parseTarget(RequestHead& out) {
  std::string_view t = out.target;
  if (t == "*") {
    out.form = TargetForm::asterisk;
    out.targetPath = t;
    return true;
  }
  if (t.front() == '/') {
    out.form = TargetForm::origin;
    return setPathAndQuery(t, out);
  }
  if (out.method == "CONNECT") {
    // authority-form: uri-host ":" port.
    out.form = TargetForm::authority;
    out.host = t;
    return isValidHost(t) && t.find(':') != std::string_view::npos;
  }
  // absolute-form: scheme "://" authority path-abempty [ "?" query ].
  std::size_t colon = t.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  if (!isAlpha(static_cast<unsigned char>(t[0]))) return false;
  for (char c : t.substr(0, colon))
    if (!isAlpha(static_cast<unsigned char>(c)) && !isDigit(static_cast<unsigned char>(c)) && c != '+' && c != '-' &&
        c != '.')
      return false;
  std::string_view rest = t.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  std::size_t end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, end);
  if (!isValidHost(authority)) return false;
  out.form = TargetForm::absolute;
  out.host = authority;
  if (!setPathAndQuery(end == std::string_view::npos ? std::string_view() : rest.substr(end), out)) return false;
  // RFC 9110 4.2.3: an empty path stands for "/".
  if (out.targetPath.empty()) out.targetPath = "/";
  return true;
}

// The request line: method SP request-target SP HTTP-version (RFC 9112 3).
HeadError parseRequestLine(std::string_view line, RequestHead& out) {
  std::size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return HeadError::malformed;
  std::size_t sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return HeadError::malformed;
  out.method = line.substr(0, sp1);
  out.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!parseVersion(version, out.versionMajor, out.versionMinor)) return HeadError::malformed;
  if (line == "PRI * HTTP/2.0") {
    // The HTTP/2 connection preface goes on as a request, finds no route and closes.
    out.preface = true;
    out.form = TargetForm::asterisk;
    out.targetPath = out.target;
    return HeadError::none;
  }
  if (out.versionMajor != 1) return HeadError::unsupportedVersion;
  if (out.method.empty() || !allOf(out.method, kToken)) return HeadError::malformed;
  if (out.target.empty() || !isTarget(out.target)) return HeadError::malformed;
  if (!parseTarget(out)) return HeadError::malformed;
  return HeadError::none;
}

// What the fields that steer the connection layer said, gathered while the fields are read.
struct FieldSummary {
  int hostCount = 0;
  std::string_view host;
  int transferEncodingCount = 0;
  std::string_view transferEncoding;
  bool haveLength = false;
  bool badLength = false;
  std::int64_t length = 0;
  bool haveExpect = false;
  std::string_view expect;
};

// Calls `f` with each trimmed element of a comma-separated list (RFC 9110 5.6.1).
template <typename F>
void forEachListElement(std::string_view value, F f) {
  for (;;) {
    std::size_t comma = value.find(',');
    f(text::trimBlanks(value.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    value.remove_prefix(comma + 1);
  }
}

void noteField(std::string_view name, std::string_view value, FieldSummary& s, RequestHead& out) {
  switch (name.size()) {
    case 4:
      if (text::equalsIgnoreCase(name, "Host")) {
        if (s.hostCount++ == 0) s.host = value;
      }
      return;
    case 6:
      if (text::equalsIgnoreCase(name, "Expect") && !s.haveExpect) {
        s.haveExpect = true;
        s.expect = value;
      }
      return;
    case 10:
      if (text::equalsIgnoreCase(name, "Connection")) {
        forEachListElement(value, [&](std::string_view option) {
          if (text::equalsIgnoreCase(option, "close")) out.connectionClose = true;
          else if (text::equalsIgnoreCase(option, "keep-alive")) out.keepAlive = true;
        });
      }
      return;
    case 14:
      if (text::equalsIgnoreCase(name, "Content-Length")) {
        // RFC 9110 8.6: a repeated equal value counts once; differing values are malformed.
        forEachListElement(value, [&](std::string_view element) {
          std::int64_t v;
          if (!text::parseDecimal(element, v)) {
            s.badLength = true;
          } else if (!s.haveLength) {
            s.haveLength = true;
            s.length = v;
          } else if (v != s.length) {
            s.badLength = true;
          }
        });
      }
      return;
    case 17:
      if (text::equalsIgnoreCase(name, "Transfer-Encoding")) {
        if (s.transferEncodingCount++ == 0) s.transferEncoding = value;
      }
      return;
    default:
      return;
  }
}

}  // namespace

std::string_view describe(HeadError error) {
  switch (error) {
    case HeadError::none: return "no error";
    case HeadError::malformed: return "malformed request";
    case HeadError::tooLarge: return "request header fields too large";
    case HeadError::unsupportedTransferEncoding: return "unsupported transfer encoding";
    case HeadError::missingHost: return "missing required Host header";
    case HeadError::malformedHost: return "malformed Host header";
    case HeadError::invalidHeaderName: return "invalid header name";
    case HeadError::invalidHeaderValue: return "invalid header value";
    case HeadError::unsupportedVersion: return "unsupported protocol version";
  }
  return "unknown error";
}

// The head of every answer to a head that cannot be read; the body runs to the close.
#define GB_HEAD_ERROR_ANSWER(status, body) \
  "HTTP/1.1 " status "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" body
// A detail stands in both the status line and the body.
#define GB_DETAILED_ANSWER(status) GB_HEAD_ERROR_ANSWER(status, status)

// A switch without default: -Wswitch, an error here, names any enumerator left out.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
std::string_view headErrorAnswer(HeadError error) {
  switch (error) {
    case HeadError::none:
    case HeadError::malformed:
      return GB_HEAD_ERROR_ANSWER("400 Bad Request", "400 Bad Request");
    case HeadError::tooLarge:
      return GB_HEAD_ERROR_ANSWER("431 Request Header Fields Too Large", "431 Request Header Fields Too Large");
    case HeadError::unsupportedTransferEncoding:
      return GB_HEAD_ERROR_ANSWER("501 Not Implemented", "Unsupported transfer encoding");
    case HeadError::missingHost:
      return GB_DETAILED_ANSWER("400 Bad Request: missing required Host header");
    case HeadError::malformedHost:
      return GB_DETAILED_ANSWER("400 Bad Request: malformed Host header");
    case HeadError::invalidHeaderName:
      return GB_DETAILED_ANSWER("400 Bad Request: invalid header name");
    case HeadError::invalidHeaderValue:
      return GB_DETAILED_ANSWER("400 Bad Request: invalid header value");
    case HeadError::unsupportedVersion:
      return GB_DETAILED_ANSWER("505 HTTP Version Not Supported: unsupported protocol version");
  }
  // Only a value outside the enumeration gets here.
  return GB_HEAD_ERROR_ANSWER("400 Bad Request", "400 Bad Request");
}
#pragma GCC diagnostic pop
#undef GB_DETAILED_ANSWER
#undef GB_HEAD_ERROR_ANSWER

bool isFieldValueByte(unsigned char c) { return kFieldValue[c]; }

bool isValidHost(std::string_view text) {
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    // IP-literal: IPv6address or IPvFuture between brackets.
    std::size_t close = text.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : text.substr(1, close - 1))
      if (!kRegName[static_cast<unsigned char>(c)] && c != ':') return false;
    std::string_view after = text.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
  } else {
    std::size_t colon = text.find(':');
    std::string_view host = text.substr(0, colon);
    if (colon != std::string_view::npos) port = text.substr(colon + 1);
    for (std::size_t i = 0; i < host.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(host[i]);
      if (c == '%') {
        if (i + 2 >= host.size() || !text::isHexDigit(host[i + 1]) ||
            !text::isHexDigit(host[i + 2]))
          return false;
        i += 2;
      } else if (!kRegName[c]) {
        return false;
      }
    }
  }
  for (char c : port)
    if (!isDigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::size_t findHeadEnd(std::string_view b, HeadScan& scan) {
  std::size_t i = scan.pos;
  const std::size_t n = b.size();
  if (!scan.started) {
    i = skipEmptyLines(b, i);
    if (i == n || (i + 1 == n && b[i] == '\r')) {
      scan.pos = i;
      return 0;
    }
    scan.started = true;
  }
  // The request line is not empty, so the head ends at the first LF that an empty line follows.
  for (;;) {
    const void* lf = i < n ? std::memchr(b.data() + i, '\n', n - i) : nullptr;
    if (lf == nullptr) {
      scan.pos = n;
      return 0;
    }
    std::size_t j = static_cast<std::size_t>(static_cast<const char*>(lf) - b.data());
    if (j + 1 < n && b[j + 1] == '\n') return j + 2;
    if (j + 2 < n && b[j + 1] == '\r' && b[j + 2] == '\n') return j + 3;
    if (j + 1 == n || (j + 2 == n && b[j + 1] == '\r')) {
      scan.pos = j;  // look at this LF again once more bytes are in
      return 0;
    }
    i = j + 1;
  }
}

ParseResult parseHead(std::string_view bytes, RequestHead& out) {
  HeadScan scan;
  const std::size_t end = findHeadEnd(bytes, scan);
  if (end == 0) {
    if (bytes.size() >= kMaxHeadBytes) return {ParseStatus::invalid, 0, HeadError::tooLarge};
    return {ParseStatus::partial, 0, HeadError::none};
  }
  return parseFoundHead(bytes, end, out);
}

ParseResult parseFoundHead(std::string_view bytes, std::size_t end, RequestHead& out) {
  if (end > kMaxHeadBytes) return {ParseStatus::invalid, 0, HeadError::tooLarge};
  auto fail = [end](HeadError e) { return ParseResult{ParseStatus::invalid, end, e}; };

  out = RequestHead{};
  const std::string_view head = bytes.substr(0, end);
  out.headers.startHead(head);
  std::size_t i = skipEmptyLines(head, 0);
  if (HeadError e = parseRequestLine(takeLine(head, i), out); e != HeadError::none) return fail(e);

  // Field lines up to the empty line (RFC 9112 5).
  FieldSummary summary;
  for (;;) {
    std::string_view line = takeLine(head, i);
    if (line.empty()) break;
    // A line that begins with white space is obs-fold, or white space before the first field:
    // both are refused (RFC 9112 5.2, 2.2).
    if (text::isBlank(line.front())) return fail(HeadError::malformed);
    // RFC 9112 5.1: no white space between the name and the colon; the name is a token. The name
    // is read up to the first byte that is no token byte, which must be the colon; a line
    // without a colon is malformed.
    std::size_t colon = 0;
    while (colon < line.size() && kToken[static_cast<unsigned char>(line[colon])]) ++colon;
    if (colon == line.size() || line[colon] != ':')
      return fail(line.find(':', colon) == std::string_view::npos ? HeadError::malformed : HeadError::invalidHeaderName);
    if (colon == 0) return fail(HeadError::invalidHeaderName);
    std::string_view name = line.substr(0, colon);
    std::string_view value = text::trimBlanks(line.substr(colon + 1));
    if (!isFieldValue(value)) return fail(HeadError::invalidHeaderValue);
    out.headers.addLine(static_cast<std::size_t>(line.data() - head.data()), name.size());
    noteField(name, value, summary, out);
  }

  // RFC 9112 3.2: HTTP/1.1 needs exactly one Host with a valid value.
  if (summary.hostCount == 0 && out.atLeast11() && out.method != "CONNECT" && !out.preface)
    return fail(HeadError::missingHost);
  if (summary.hostCount > 1) return fail(HeadError::malformed);
  if (summary.hostCount == 1 && !isValidHost(summary.host)) return fail(HeadError::malformedHost);
  if (out.form != TargetForm::absolute && out.form != TargetForm::authority) out.host = summary.host;

  // RFC 9112 6.1: chunked is the one coding understood; on HTTP/1.0 the field makes the framing
  // suspect, so the connection closes after the answer.
  if (summary.transferEncodingCount > 0) {
    if (out.atLeast11()) {
      if (summary.transferEncodingCount > 1 || !text::equalsIgnoreCase(summary.transferEncoding, "chunked"))
        return fail(HeadError::unsupportedTransferEncoding);
      out.chunked = true;
      out.ambiguousFraming = summary.haveLength;
    } else {
      out.ambiguousFraming = true;
    }
  }
  if (summary.badLength) return fail(HeadError::malformed);
  // RFC 9112 6.3: Transfer-Encoding overrides Content-Length.
  if (summary.haveLength && !out.chunked) out.contentLength = summary.length;

  if (summary.haveExpect && !summary.expect.empty())
    out.expect = text::equalsIgnoreCase(summary.expect, "100-continue") ? Expectation::continue100 : Expectation::other;
  return {ParseStatus::complete, end, HeadError::none};
}

}  // namespace web
