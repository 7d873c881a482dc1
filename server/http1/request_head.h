#pragma once
// The request head parser: request line and header fields (RFC 9112 2-6), a pure function over
// the bytes of the connection's read buffer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "server/http1/request_headers.h"

namespace web {

/// Longest request head: 1 MiB for the request line and the header fields together, plus 4 KiB
/// of read-ahead. A head that does not end within it is refused with 431.
inline constexpr std::size_t kMaxHeadBytes = 1'048'576 + 4'096;

/// Why a request head is refused; each has its own answer (headErrorAnswer).
enum class HeadError {
  none,
  malformed,                    ///< 400 without detail: any other malformed request
  tooLarge,                     ///< 431: the head does not end within kMaxHeadBytes
  unsupportedTransferEncoding,  ///< 501: more than one Transfer-Encoding, or one other than chunked
  missingHost,                  ///< 400: an HTTP/1.1 request without Host (CONNECT excepted)
  malformedHost,                ///< 400: a Host value that is not a valid host
  invalidHeaderName,            ///< 400: a field name with characters a token may not hold
  invalidHeaderValue,           ///< 400: a field value with characters a field value may not hold
  unsupportedVersion,           ///< 505: a protocol version other than 1.x
};

/// A short text naming `error`, for tests and diagnostics.
std::string_view describe(HeadError error);

/// The whole answer the server writes for `error` before it closes the connection: status line,
/// "Content-Type" and "Connection: close", an empty line, and a body that runs to the close.
std::string_view headErrorAnswer(HeadError error);

/// The four forms of a request-target (RFC 9112 3.2).
enum class TargetForm { origin, absolute, authority, asterisk };

/// What the "Expect" field asks for (RFC 9110 10.1.1).
enum class Expectation { none, continue100, other };

/// A parsed request head. Every view points into the parsed bytes.
struct RequestHead {
  std::string_view method;       ///< as sent
  std::string_view target;       ///< the request-target as sent
  int versionMajor = 1;
  int versionMinor = 1;
  RequestHeaders headers;        ///< the fields in order, values without surrounding white space
  TargetForm form = TargetForm::origin;
  std::string_view targetPath;   ///< the target's path as sent (not decoded), "/" for an absolute-form
                                 ///< target without one; empty for authority-form
  std::string_view query;        ///< the text after the target's first "?"
  std::string_view host;         ///< authority of an absolute- or authority-form target, else the Host value
  std::optional<std::int64_t> contentLength;  ///< the declared length; none when chunked or absent
  bool chunked = false;          ///< Transfer-Encoding: chunked on HTTP/1.1
  bool connectionClose = false;  ///< a "close" option in Connection
  bool keepAlive = false;        ///< a "keep-alive" option in Connection
  bool ambiguousFraming = false; ///< both framings, or Transfer-Encoding on HTTP/1.0: close after the answer
  bool preface = false;          ///< the request line "PRI * HTTP/2.0"
  Expectation expect = Expectation::none;

  /// HTTP/1.1 or later (the preface's 2.0 included).
  bool atLeast11() const { return versionMajor > 1 || (versionMajor == 1 && versionMinor >= 1); }
};

/// The three outcomes of parseHead.
enum class ParseStatus { complete, partial, invalid };

/// complete: `used` bytes make the head; partial: more bytes are needed; invalid: `error`.
struct ParseResult {
  ParseStatus status = ParseStatus::partial;
  std::size_t used = 0;
  HeadError error = HeadError::none;
};

/// Parses the request head at the start of `bytes` into `out` (empty lines before the request
/// line are skipped, RFC 9112 2.2). Allocates nothing for a head of a few fields; a longer one
/// costs 4 bytes a field.
ParseResult parseHead(std::string_view bytes, RequestHead& out);

/// parseHead for bytes whose head findHeadEnd has found already: `end` is what it returned
/// (not 0).
ParseResult parseFoundHead(std::string_view bytes, std::size_t end, RequestHead& out);

/// Where an incremental search for the end of a head stands.
struct HeadScan {
  std::size_t pos = 0;
  bool started = false;  ///< the empty lines before the request line are behind `pos`
};

/// Finds the end of the head in `bytes`, looking only at bytes not seen by earlier calls with
/// the same `scan` (so a head that arrives byte by byte costs linear time). Returns the head's
/// length through its empty line, or 0 when the head is not complete yet.
std::size_t findHeadEnd(std::string_view bytes, HeadScan& scan);

/// A byte a field value may hold (RFC 9110 5.5): visible characters, obs-text, SP and HTAB.
bool isFieldValueByte(unsigned char c);

/// True when `text` is a valid uri-host with an optional port (RFC 3986 3.2.2, 3.2.3).
bool isValidHost(std::string_view text);

}  // namespace web
