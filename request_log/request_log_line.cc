#include "request_log/request_log_line.h"

#include <cstring>

#include "logging/text_forms.h"
#include "text/ascii.h"
#include "text/json_text.h"
#include "text/word_scan.h"

namespace logging {
namespace {

// Room for the values that are not escaped texts: the time text, four decimal numbers of at most
// 20 bytes, and a duration text.
constexpr std::size_t kPlainValuesRoom = kTimeTextMax + 4 * 20 + kDurationTextMax;

// The constant text around the values, in member order.
constexpr char kOpen[] = "{\"time\":\"";
constexpr char kId[] = "\",\"id\":\"";
constexpr char kRemoteIp[] = "\",\"remote_ip\":\"";
constexpr char kHost[] = "\",\"host\":\"";
constexpr char kMethod[] = "\",\"method\":\"";
constexpr char kUri[] = "\",\"uri\":\"";
constexpr char kUserAgent[] = "\",\"user_agent\":\"";
constexpr char kStatus[] = "\",\"status\":";
constexpr char kError[] = ",\"error\":\"";
constexpr char kLatency[] = "\",\"latency\":";
constexpr char kLatencyHuman[] = ",\"latency_human\":\"";
constexpr char kBytesIn[] = "\",\"bytes_in\":";
constexpr char kBytesOut[] = ",\"bytes_out\":";
constexpr char kClose[] = "}\n";
constexpr std::size_t kFixedSize = sizeof kOpen + sizeof kId + sizeof kRemoteIp + sizeof kHost + sizeof kMethod +
                                   sizeof kUri + sizeof kUserAgent + sizeof kStatus + sizeof kError + sizeof kLatency +
                                   sizeof kLatencyHuman + sizeof kBytesIn + sizeof kBytesOut + sizeof kClose - 14;

// True when one of the eight bytes of `w` is below 0x20, a double quote or a backslash: the
// bytes a request value escapes.
bool needsEscape(std::uint64_t w) {
  return (text::bytesBelow(w, 0x20) | text::bytesEqual(w, '"') | text::bytesEqual(w, '\\')) != 0;
}

// Room for everything after the error's text.
constexpr std::size_t kTailRoom = sizeof kLatency + sizeof kLatencyHuman + sizeof kBytesIn + sizeof kBytesOut +
                                  sizeof kClose + 3 * 20 + kDurationTextMax;

// A byte of a request value, escaped where it needs it.
char* putValueByte(char* at, char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u != '"' && u != '\\') {
    *at = c;
    return at + 1;
  }
  return text::putJsonEscape(at, u);
}

}  // namespace

void RequestLogLayout::build(const RequestLogRecord& r, std::chrono::system_clock::time_point now,
                             std::string& out) const {
  std::size_t escaped = r.error.size() + r.id.size() + r.remoteIp.size() + r.host.size() + r.method.size() +
                        r.uri.size() + r.userAgent.size();
  // One reservation holds the whole line: the constant text, the plain values and every escaped
  // byte at its longest.
  const std::size_t room = kFixedSize + kPlainValuesRoom + text::kJsonEscapeMax * escaped;
  out.clear();
  out.resize(room);
  char* at = out.data();
  at = text::putLiteral(at, kOpen);
  at = putTimeText(at, now);
  // Each request value after the constant text that opens it; the openings' sizes are known
  // here, so each copy is a fixed one.
  auto putMember = [&at](const auto& opening, std::string_view value) {
    at = putRequestValue(text::putLiteral(at, opening), value);
  };
  putMember(kId, r.id);
  putMember(kRemoteIp, r.remoteIp);
  putMember(kHost, r.host);
  putMember(kMethod, r.method);
  putMember(kUri, r.uri);
  putMember(kUserAgent, r.userAgent);
  at = text::putLiteral(at, kStatus);
  at = text::putSignedDecimal(at, r.status);
  at = text::putLiteral(at, kError);
  if (!r.error.empty()) {
    // The error's escape is the HTML-safe one of the error answers, which appends to a string.
    out.resize(static_cast<std::size_t>(at - out.data()));
    text::appendJsonHtmlSafe(out, r.error);
    const std::size_t used = out.size();
    out.resize(used + kTailRoom);
    at = out.data() + used;
  }
  at = text::putLiteral(at, kLatency);
  at = text::putSignedDecimal(at, r.latency.count());
  at = text::putLiteral(at, kLatencyHuman);
  at = putDurationText(at, r.latency);
  at = text::putLiteral(at, kBytesIn);
  at = text::putSignedDecimal(at, r.bytesIn);
  at = text::putLiteral(at, kBytesOut);
  at = text::putSignedDecimal(at, r.bytesOut);
  at = text::putLiteral(at, kClose);
  out.resize(static_cast<std::size_t>(at - out.data()));
}

char* putRequestValue(char* at, std::string_view value) {
  const char* in = value.data();
  const char* const end = in + value.size();
  // Eight bytes at a time: copied at once when none of them needs an escape.
  while (end - in >= 8) {
    if (!needsEscape(text::loadWord(in))) {
      std::memcpy(at, in, 8);
      at += 8;
      in += 8;
      continue;
    }
    for (const char* stop = in + 8; in != stop; ++in) at = putValueByte(at, *in);
  }
  for (; in != end; ++in) at = putValueByte(at, *in);
  return at;
}

void appendRequestValue(std::string& out, std::string_view value) {
  const std::size_t used = out.size();
  out.resize(used + text::kJsonEscapeMax * value.size());
  out.resize(static_cast<std::size_t>(putRequestValue(out.data() + used, value) - out.data()));
}

}  // namespace logging
