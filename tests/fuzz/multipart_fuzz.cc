// Fuzzes the multipart/form-data reader. The first input byte picks the boundary (bit 0: the
// fixed "B", or the text up to the first LF of the rest) and the size of the pieces the body is
// fed in. Beyond memory errors (ASan, UBSan), it checks that the outcome does not depend on how
// the body is cut, and that what comes out is never more than what went in.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/forms/multipart.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

struct Outcome {
  web::MultipartReader::Status status;
  web::MultipartError error;
  std::vector<std::pair<std::string, std::string>> fields;
  bool operator==(const Outcome&) const = default;
};

Outcome run(std::string_view boundary, std::string_view body, std::size_t piece) {
  web::MultipartReader reader(boundary);
  Outcome o{web::MultipartReader::Status::more, web::MultipartError::none, {}};
  for (std::size_t at = 0; at < body.size() && o.status == web::MultipartReader::Status::more; at += piece)
    o.status = reader.feed(body.substr(at, piece));
  if (o.status == web::MultipartReader::Status::more) o.status = reader.finish();
  o.error = reader.error();
  if (o.status == web::MultipartReader::Status::done) o.fields = reader.takeFields();
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string_view boundary = "B";
  if (mode & 1) {
    std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) return 0;
    boundary = rest.substr(0, lf);
    rest.remove_prefix(lf + 1);
  }
  const std::string_view body = rest;

  Outcome whole = run(boundary, body, body.size() + 1);
  Outcome pieces = run(boundary, body, 1 + (mode >> 1) % 13);
  require(whole == pieces);

  require((whole.status == web::MultipartReader::Status::done) == (whole.error == web::MultipartError::none));
  require(whole.status != web::MultipartReader::Status::more);
  require(whole.fields.size() <= web::kMultipartMaxParts);
  std::size_t out = 0;
  for (const auto& [name, value] : whole.fields) {
    require(!name.empty());
    out += name.size() + value.size();
  }
  require(out <= body.size());
  return 0;
}
