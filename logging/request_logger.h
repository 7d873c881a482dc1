#pragma once
// The request log: one JSON line per routed request on standard output.

#include "server/handler.h"

namespace logging {

/// The middleware that times each request, answers a handler's error, and writes its line.
web::Middleware requestLogger();

}  // namespace logging
