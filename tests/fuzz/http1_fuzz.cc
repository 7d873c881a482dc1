// Fuzzes the request head parser and its neighbours. Beyond memory errors (ASan, UBSan), it
// checks that the parser agrees with the incremental search for the end of the head, whatever
// the cut, that every view lies inside the input, and that the chunked decoder gives the same
// result fed whole or in two pieces.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/http1/chunked_decoder.h"
#include "server/http1/request_head.h"
#include "server/http1/routed_path.h"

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
      for (web::HeaderField f : head.headers) {
        require(!f.name.empty());
        requireInside(f.name, used);
        requireInside(f.value, used);
      }
      std::string storage;
      std::string_view path, raw;
      require(web::setRequestPaths(head.targetPath, storage, path, raw));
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

void checkChunked(std::string_view in) {
  Decoded whole = decode(in, {});
  std::size_t cut = in.size() / 2;
  Decoded two = decode(in.substr(0, cut), in.substr(cut));
  require(whole.status == two.status);
  require(whole.data == two.data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  checkHead(in);
  checkChunked(in);
  return 0;
}
