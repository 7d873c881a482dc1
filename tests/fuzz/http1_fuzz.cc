// Fuzzes the request head parser and its neighbours. Beyond memory errors (ASan, UBSan), it
// checks that the parser agrees with the incremental search for the end of the head, whatever
// the cut, that every view lies inside the input, that each header field read back from its
// line is well formed and found by name, that a decoded path is never longer than the path
// sent, and that the chunked decoder gives the same result fed whole, in two pieces or
// dropping its data.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/http1/chunked_decoder.h"
#include "server/http1/request_head.h"
#include "server/http1/routed_path.h"
#include "text/ascii.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void requireInside(std::string_view part, std::string_view whole) {
  if (part.empty()) return;
  require(part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void checkHead(std::string_view in) {
  web::RequestHead head;
  web::ParseResult r = web::parseHead(in, head);
  web::HeadScan whole;
  std::size_t end = web::findHeadEnd(in, whole);

  // The same end, found in two steps from any cut.
  std::size_t cut = in.empty() ? 0 : static_cast<unsigned char>(in[0]) * in.size() / 256;
  web::HeadScan steps;
  std::size_t found = web::findHeadEnd(in.substr(0, cut), steps);
  if (found == 0) found = web::findHeadEnd(in, steps);
  require(found == end);

  switch (r.status) {
    case web::ParseStatus::partial:
      require(end == 0 && in.size() < web::kMaxHeadBytes);
      break;
    case web::ParseStatus::invalid:
      require(r.error != web::HeadError::none);
      if (r.error != web::HeadError::tooLarge) require(r.used == end && end != 0);
      break;
    case web::ParseStatus::complete: {
      require(r.used == end && end != 0);
      std::string_view used = in.substr(0, r.used);
      for (std::string_view v : {head.method, head.target, head.query, head.host}) requireInside(v, used);
      // An absolute-form target without a path has the path "/", which it does not hold.
      if (head.form != web::TargetForm::absolute || head.targetPath != "/") requireInside(head.targetPath, used);
      require(!head.method.empty() && !head.target.empty());
      if (head.form == web::TargetForm::absolute) require(!head.targetPath.empty());
      // Every field read back from its line: a token name, a value without line ends or blanks
      // around it, and get() giving the first field of that name (checked for the first few).
      std::size_t i = 0;
      for (web::HeaderField f : head.headers) {
        require(text::isToken(f.name));
        requireInside(f.name, used);
        requireInside(f.value, used);
        require(f.value.find_first_of("\r\n") == std::string_view::npos);
        require(f.value.empty() || (!text::isBlank(f.value.front()) && !text::isBlank(f.value.back())));
        if (i < 32) {
          std::string_view first;
          for (std::size_t j = 0; j <= i; ++j)
            if (text::equalsIgnoreCase(head.headers[j].name, f.name)) {
              first = head.headers[j].value;
              break;
            }
          require(head.headers.has(f.name) && head.headers.get(f.name).data() == first.data());
        }
        ++i;
      }
      require(i == head.headers.size());
      // A copy holds the same fields.
      web::RequestHeaders copy = head.headers;
      require(copy.size() == head.headers.size());
      for (std::size_t k = 0; k < copy.size() && k < 32; ++k) require(copy[k].value == head.headers[k].value);
      std::string storage;
      std::string_view path, raw;
      require(web::setRequestPaths(head.targetPath, storage, path, raw));
      require(path.size() <= head.targetPath.size());  // decoding never lengthens
      // Parsing again into the used object gives the same head.
      web::ParseResult again = web::parseHead(in, head);
      require(again.status == r.status && again.used == r.used);
      break;
    }
  }
}

struct Decoded {
  std::string data;
  web::ChunkedDecoder::Status status = web::ChunkedDecoder::Status::more;
};

Decoded decode(std::string_view a, std::string_view b) {
  web::ChunkedDecoder d;
  Decoded out;
  std::string pending;
  char buf[64];
  for (std::string_view piece : {a, b}) {
    pending.append(piece);
    for (;;) {
      web::ChunkedDecoder::Step s = d.decode(pending, buf, sizeof buf);
      require(s.consumed <= pending.size() && s.produced <= sizeof buf);
      out.data.append(buf, s.produced);
      pending.erase(0, s.consumed);
      out.status = s.status;
      if (s.status != web::ChunkedDecoder::Status::more) return out;
      if (s.consumed == 0 && s.produced == 0) break;
    }
  }
  return out;
}

// Drops the data of `in` as the connection does for an unread body: counted, not copied.
Decoded dropAll(std::string_view in) {
  web::ChunkedDecoder d;
  Decoded out;
  std::size_t dropped = 0;
  while (!in.empty()) {
    web::ChunkedDecoder::Step s = d.decode(in, nullptr, 1000);
    dropped += s.produced;
    in.remove_prefix(s.consumed);
    out.status = s.status;
    if (s.status != web::ChunkedDecoder::Status::more || (s.consumed == 0 && s.produced == 0)) break;
  }
  out.data.assign(dropped, 'x');
  return out;
}

void checkChunked(std::string_view in) {
  Decoded whole = decode(in, {});
  std::size_t cut = in.size() / 2;
  Decoded two = decode(in.substr(0, cut), in.substr(cut));
  require(whole.status == two.status);
  require(whole.data == two.data);
  require(whole.data.size() <= in.size());
  // Dropping the body agrees with reading it.
  Decoded dropped = dropAll(in);
  require(dropped.status == whole.status && dropped.data.size() == whole.data.size());
  // A body that ended has a last line of "0" and an empty line at its end.
  if (whole.status == web::ChunkedDecoder::Status::done) require(in.find("\r\n\r\n") != std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  checkHead(in);
  checkChunked(in);
  return 0;
}
