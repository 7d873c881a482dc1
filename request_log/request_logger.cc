#include "request_log/request_logger.h"

#include <chrono>
#include <memory>
#include <string>

#include "request_log/request_log_line.h"
#include "server/http1/sys_error.h"
#include "server/routing/context.h"
#include "server/routing/server_answers.h"
#include "text/utf8.h"

namespace logging {
namespace {

/// Room for a log line that the thread keeps between requests; a longer line's goes back.
constexpr std::size_t kKeptLineCapacity = 4096;

// Unicode White_Space.
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trimWhiteSpace(std::string_view s) {
  std::size_t begin = 0, end = 0, at = 0;
  bool leading = true;
  while (at < s.size()) {
    char32_t cp;
    std::size_t len = text::decodeUtf8(s.substr(at), cp);
    bool space = len != 0 && isWhiteSpace(cp);
    if (len == 0) len = 1;
    if (!space) {
      if (leading) begin = at;
      leading = false;
      end = at + len;
    }
    at += len;
  }
  return leading ? std::string_view{} : s.substr(begin, end - begin);
}

std::string_view stripBrackets(std::string_view s) {
  if (s.starts_with('[')) s.remove_prefix(1);
  if (s.ends_with(']')) s.remove_suffix(1);
  return s;
}

asio::awaitable<web::Error> logRequest(const RequestLogLayout& layout, LineWriter write, web::RequestContext& ctx,
                                       const web::Handler& next) {
  auto start = std::chrono::steady_clock::now();
  web::Error error = co_await next(ctx);
  // The error is answered first: the line shows the answer's status and size, and the latency
  // includes writing it.
  if (error) co_await web::writeErrorAnswer(error, ctx);
  auto stop = std::chrono::steady_clock::now();

  const web::Request& req = ctx.request;
  RequestLogRecord record;
  record.id = req.headers.get("X-Request-Id");
  if (record.id.empty()) record.id = ctx.response.headers().get("X-Request-Id");
  record.remoteIp = clientAddress(req);
  record.host = req.host;
  record.method = req.method;
  record.uri = req.target;
  record.userAgent = req.headers.get("User-Agent");
  record.status = ctx.response.status;
  record.error = error.text();
  record.latency = std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start);
  record.bytesIn = req.contentLength.value_or(0);
  record.bytesOut = ctx.response.bytesWritten;

  // The line is built in room the thread keeps: the writer copies it into its loop's batch.
  thread_local std::string line;
  layout.build(record, std::chrono::system_clock::now(), line);
  const int err = write(line);
  if (line.capacity() > kKeptLineCapacity) std::string().swap(line);
  if (err != 0) co_return web::Error("write /dev/stdout: " + web::systemReason(err));
  co_return web::Error{};
}

}  // namespace

std::string_view clientAddress(const web::Request& request) {
  // Forwarding headers say something true only when a proxy on this host set them; from
  // anyone else they would let a client write any address into the log.
  if (request.peerLoopback) {
    std::string_view forwarded = request.headers.get("X-Forwarded-For");
    if (!forwarded.empty()) {
      std::size_t comma = forwarded.find(',');
      if (comma == std::string_view::npos || comma == 0) return forwarded;
      return stripBrackets(trimWhiteSpace(forwarded.substr(0, comma)));
    }
    std::string_view realIp = request.headers.get("X-Real-Ip");
    if (!realIp.empty()) return stripBrackets(realIp);
  }
  return request.peerIp;
}

web::Middleware requestLogger(LineWriter write) {
  auto layout = std::make_shared<const RequestLogLayout>();
  return [layout, write](web::RequestContext& ctx, const web::Handler& next) {
    return logRequest(*layout, write, ctx, next);
  };
}

}  // namespace logging
