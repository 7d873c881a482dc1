#pragma once
// The request log: one JSON line per routed request on standard output.

#include <string_view>

#include "logging/stdout_writer.h"
#include "server/routing/handler.h"
#include "server/http1/request.h"

namespace logging {

/// Writes one whole line; returns 0 or the errno of the failed write.
using LineWriter = int (*)(std::string_view line);

/// The middleware that times each request, answers a handler's error, and writes the request's
/// line with one call of `write`; it returns only the failure of that write.
web::Middleware requestLogger(LineWriter write = writeStdout);

/// The client's address for the log: X-Forwarded-For, then X-Real-Ip, when the peer is a
/// loopback address (a reverse proxy on this host); else, and without them, the peer's IP.
std::string_view clientAddress(const web::Request& request);

}  // namespace logging
