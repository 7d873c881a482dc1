#pragma once
// The request's form values behind RequestContext::FormField.

#include <cstddef>

#include <asio/awaitable.hpp>

#include "server/forms/multipart.h"
#include "server/http1/request.h"
#include "server/forms/urlencoded.h"

namespace web {

/// Longest URL-encoded body that gives values; one byte more and it gives none.
inline constexpr std::size_t kMaxUrlEncodedBody = 10'485'760;  // 10 MiB

/// The form values of one request, read on the first FormField call and kept until the
/// request ends, with the content of a multipart body's file parts.
struct FormState {
  /// A URL-encoded body's values, then the query's, then a multipart body's.
  UrlValues values;
  /// File parts of a multipart body, released with the request.
  MultipartFiles files;
};

/// Reads the form values of `request` into `state`. A body is read only when its media type
/// is one that gives values; a body that is too long, cannot be read or is malformed gives
/// none, and no fault is ever reported.
asio::awaitable<void> readForm(const Request& request, FormState& state);

}  // namespace web
