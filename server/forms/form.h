#pragma once
// The request's form values behind RequestContext::FormField.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "server/http1/request.h"

namespace web {

/// Longest URL-encoded body that gives values; one byte more and it gives none.
inline constexpr std::size_t kMaxUrlEncodedBody = 10'485'760;  // 10 MiB

/// The form values of one request, read on the first FormField call and kept until the
/// request ends. URL-encoded text is kept as it came and looked up in place, so many short
/// pieces cost no more than their bytes; a multipart body's fields are kept decoded.
struct FormState {
  /// A URL-encoded body read whole within the limit; empty otherwise.
  std::string body;
  /// The request target's query (a view of the request's own text).
  std::string_view query;
  /// A multipart body's field values, name and value in the order of the parts.
  std::vector<std::pair<std::string, std::string>> multipart;
};

/// Reads the form values of `request` into `state`. A body is read only when its media type
/// is one that gives values; a body that is too long, cannot be read or is malformed gives
/// none, and no fault is ever reported.
asio::awaitable<void> readForm(const Request& request, FormState& state);

/// The first value of `name` in `state`: the body's URL-encoded values, then the query's,
/// then the multipart fields; empty when there is none.
std::string formValue(const FormState& state, std::string_view name);

/// FormField as a whole: the first call of a request (an empty `state`) reads the form into a
/// new state, every call looks `name` up in it.
asio::awaitable<std::string> formField(const Request& request, std::shared_ptr<FormState>& state,
                                       std::string_view name);

}  // namespace web
