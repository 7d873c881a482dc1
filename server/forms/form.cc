#include "server/forms/form.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "server/forms/media_type.h"
#include "server/forms/multipart.h"
#include "server/forms/urlencoded.h"

namespace web {
namespace {

/// Reads a whole URL-encoded body into `out`: false when it cannot be read to its end or holds
/// more than kMaxUrlEncodedBody bytes, of which at most one more is read.
asio::awaitable<bool> readUrlEncodedBody(BodyReader& body, std::optional<std::int64_t> declared, std::string& out) {
  constexpr std::size_t kReadLimit = kMaxUrlEncodedBody + 1;
  constexpr std::size_t kFirstRead = 16 * 1024;
  // The buffer grows with the bytes that arrive, never ahead of them on the word of a declared
  // length: a short one only keeps the first buffer small.
  std::size_t have = 0;
  std::size_t first = kFirstRead;
  if (declared && *declared >= 0 && *declared < static_cast<std::int64_t>(kFirstRead))
    first = static_cast<std::size_t>(*declared) + 1;
  out.resize(first);
  for (;;) {
    if (have == out.size()) {
      if (have == kReadLimit) co_return false;  // longer than the limit
      out.resize(std::min(kReadLimit, out.size() * 2));
    }
    BodyRead r = co_await body.read(std::span<char>(out.data() + have, out.size() - have));
    if (r.error) co_return false;
    have += r.n;
    if (r.end) break;
  }
  out.resize(have);
  co_return have <= kMaxUrlEncodedBody;
}

/// Streams a multipart body through the reader: true when it reached its close delimiter.
asio::awaitable<bool> readMultipartBody(BodyReader& body, MultipartReader& reader) {
  std::vector<char> buf(16 * 1024);
  for (;;) {
    BodyRead r = co_await body.read(std::span<char>(buf));
    if (r.error) co_return false;
    if (r.n > 0) {
      MultipartReader::Status s = reader.feed(std::string_view(buf.data(), r.n));
      if (s != MultipartReader::Status::more) co_return s == MultipartReader::Status::done;
    }
    if (r.end) co_return reader.finish() == MultipartReader::Status::done;
  }
}

bool isMethodWithFormBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

}  // namespace

asio::awaitable<void> readForm(const Request& request, FormState& state) {
  std::string_view contentType = request.headers.get("Content-Type");
  MediaType media = parseMediaType(contentType.empty() ? "application/octet-stream" : contentType);

  // 1. A URL-encoded body. Parameters that do not parse do not keep it from being read; one
  // parameter named twice with different values makes the whole header unusable.
  if (isMethodWithFormBody(request.method) && media.type == "application/x-www-form-urlencoded" &&
      media.status != ParamsStatus::duplicate) {
    if (!co_await readUrlEncodedBody(*request.body, request.contentLength, state.body)) std::string().swap(state.body);
  }

  // 2. The query, for every method and content type.
  state.query = request.query;

  // 3. A multipart body, for any method, only with a boundary and parameters that all parse.
  if (media.type == "multipart/form-data" && media.status == ParamsStatus::ok) {
    if (auto boundary = media.param("boundary")) {
      MultipartReader reader(*boundary);
      if (co_await readMultipartBody(*request.body, reader)) state.multipart = reader.takeFields();
    }
  }
}

std::string formValue(const FormState& state, std::string_view name) {
  if (auto v = findUrlValue(state.body, name)) return std::move(*v);
  if (auto v = findUrlValue(state.query, name)) return std::move(*v);
  for (const auto& [n, v] : state.multipart)
    if (n == name) return v;
  return {};
}

asio::awaitable<std::string> formField(const Request& request, std::shared_ptr<FormState>& state,
                                       std::string_view name) {
  if (!state) {
    state = std::make_shared<FormState>();
    co_await readForm(request, *state);
  }
  co_return formValue(*state, name);
}

}  // namespace web
