#pragma once
// Static file routes: the rest of a request path names a file under a root directory.

#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "server/http1/error.h"

namespace web {

class RequestContext;

/// Lexical cleaning of a "/"-separated name: one "/" per run, no "." elements, an element and
/// a following ".." cancel, ".." right after a leading "/" vanishes, no trailing "/", and "."
/// for an empty result.
std::string cleanPath(std::string_view name);

/// Percent-decodes a path parameter value ("+" stays); a malformed escape gives the error
/// "failed to unescape path variable: invalid URL escape \"%..\"".
Error unescapePathValue(std::string_view value, std::string& out);

/// True when a cleaned `name` may be looked up under a root: valid UTF-8, no NUL, and "." or
/// "/"-separated elements none of which is empty, "." or "..".
bool isServableName(std::string_view name);

/// Answers a GET on a static route from the files under `root`: the file, a redirect for a
/// directory path without its "/", or the 404 StatusError. `root` outlives the request (the
/// route keeps it).
asio::awaitable<Error> serveStaticRequest(RequestContext& ctx, const std::string& root);

}  // namespace web
