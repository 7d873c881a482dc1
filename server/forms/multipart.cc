#include "server/forms/multipart.h"

#include <algorithm>
#include <cstring>

#include "server/forms/media_type.h"
#include "text/ascii.h"

namespace web {
namespace {

// RFC 5322 3.6.8: field-name = 1*ftext, the printable characters but ":".
bool isFieldName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 33 || u > 126) return false;
  }
  return true;
}

}  // namespace

std::string_view describe(MultipartError e) {
  switch (e) {
    case MultipartError::none: return "no error";
    case MultipartError::malformed: return "multipart: malformed body";
    case MultipartError::tooManyParts: return "multipart: too many parts";
    case MultipartError::tooLarge: return "multipart: message too large";
  }
  return "multipart: unknown error";
}

// ---- MultipartReader --------------------------------------------------------------------------

// The body is read as if it began with CRLF, so that a dash-boundary at its very start is found
// like every later delimiter (RFC 2046 5.1.1: the CRLF before a boundary belongs to it).
MultipartReader::MultipartReader(std::string_view boundary) : delimiter_("\r\n--"), buffer_("\r\n") {
  delimiter_ += boundary;
  // RFC 2046 5.1.1: a boundary has 1 to 70 characters; an empty one delimits nothing. No header
  // value holds a CR, and the delimiter search relies on its CR being the first byte alone.
  if (boundary.empty() || boundary.find('\r') != std::string_view::npos) fail(MultipartError::malformed);
}

MultipartReader::Status MultipartReader::fail(MultipartError e) {
  state_ = State::failed;
  error_ = e;
  buffer_.clear();
  content_.clear();
  return Status::failed;
}

MultipartReader::Status MultipartReader::feed(std::string_view bytes) {
  if (state_ == State::done) return Status::done;
  if (state_ == State::failed) return Status::failed;
  buffer_.append(bytes);
  Status s = run();
  if (s == Status::more && pos_ > 0) {
    buffer_.erase(0, pos_);
    headerScan_ -= std::min(headerScan_, pos_);
    scan_ -= std::min(scan_, pos_);
    pos_ = 0;
  }
  return s;
}

// The delimiter's first byte, CR, occurs nowhere else in it, so a partial match that fails can
// only restart at the byte that failed it: the search keeps how much of the delimiter the bytes
// before scan_ match and resumes there, looking at every byte at most twice, never again on a
// later call, whatever the boundary's length.
std::size_t MultipartReader::findDelimiter() {
  const std::size_t m = delimiter_.size();
  const char* data = buffer_.data();
  while (scan_ < buffer_.size()) {
    if (matched_ == 0) {
      const void* cr = std::memchr(data + scan_, '\r', buffer_.size() - scan_);
      if (cr == nullptr) {
        scan_ = buffer_.size();
        return std::string::npos;
      }
      scan_ = static_cast<std::size_t>(static_cast<const char*>(cr) - data) + 1;
      matched_ = 1;
      continue;
    }
    std::size_t n = std::min(m - matched_, buffer_.size() - scan_);
    const char* from = data + scan_;
    std::size_t k = static_cast<std::size_t>(std::mismatch(from, from + n, delimiter_.data() + matched_).first - from);
    if (k < n) {
      scan_ += k;  // the byte that failed may begin the next delimiter
      matched_ = 0;
      continue;
    }
    scan_ += n;
    matched_ += n;
    if (matched_ == m) {
      matched_ = 0;
      return scan_ - m;
    }
  }
  return std::string::npos;
}

MultipartReader::Status MultipartReader::finish() {
  if (state_ == State::done) return Status::done;
  if (state_ == State::failed) return Status::failed;
  return fail(MultipartError::malformed);
}

MultipartReader::Status MultipartReader::run() {
  for (;;) {
    switch (state_) {
      case State::preamble: {
        std::size_t at = findDelimiter();
        if (at == std::string::npos) {
          pos_ = scan_ - matched_;  // only a delimiter's start is kept back
          return Status::more;
        }
        pos_ = at + delimiter_.size();
        state_ = State::afterDelimiter;
        break;
      }
      case State::afterDelimiter:
        // RFC 2046 5.1.1: a boundary seen at the start of a line is a delimiter whatever
        // follows it; what follows decides between the close delimiter and a part.
        if (buffer_.size() - pos_ < 2) return Status::more;
        if (buffer_[pos_] == '-' && buffer_[pos_ + 1] == '-') {
          state_ = State::done;  // the epilogue is not read
          buffer_.clear();
          pos_ = 0;
          return Status::done;
        }
        state_ = State::padding;
        break;
      case State::padding:
        // transport-padding (linear white space) and the CRLF that ends the delimiter line.
        while (pos_ < buffer_.size() && text::isBlank(buffer_[pos_])) ++pos_;
        if (pos_ == buffer_.size()) return Status::more;
        if (buffer_[pos_] != '\r') return fail(MultipartError::malformed);
        if (pos_ + 1 == buffer_.size()) return Status::more;
        if (buffer_[pos_ + 1] != '\n') return fail(MultipartError::malformed);
        pos_ += 2;
        if (++parts_ > kMultipartMaxParts) return fail(MultipartError::tooManyParts);
        sawField_ = false;
        dispositionState_ = Disposition::none;
        disposition_.clear();
        headerBytes_ = 0;
        headerScan_ = pos_;
        state_ = State::headers;
        break;
      case State::headers: {
        std::size_t eol = buffer_.find("\r\n", headerScan_);
        if (eol == std::string::npos) {
          std::size_t pending = buffer_.size() - pos_;
          if (headerBytes_ + static_cast<std::int64_t>(pending) > memoryLeft_) return fail(MultipartError::tooLarge);
          headerScan_ = buffer_.size() - (pending > 0 ? 1 : 0);
          return Status::more;
        }
        std::string_view line(buffer_.data() + pos_, eol - pos_);
        headerBytes_ += static_cast<std::int64_t>(line.size() + 2);
        if (headerBytes_ > memoryLeft_) return fail(MultipartError::tooLarge);
        if (line.empty()) {
          pos_ = eol + 2;
          if (!startPart()) return Status::failed;
          scan_ = pos_;
          matched_ = 0;
          state_ = State::content;
          break;
        }
        if (!takeHeaderLine(line)) return fail(MultipartError::malformed);
        pos_ = eol + 2;
        headerScan_ = pos_;
        break;
      }
      case State::content: {
        std::size_t at = findDelimiter();
        if (at == std::string::npos) {
          std::size_t end = scan_ - matched_;  // only a delimiter's start is kept back
          if (!takeContent(std::string_view(buffer_).substr(pos_, end - pos_))) return Status::failed;
          pos_ = end;
          return Status::more;
        }
        if (!takeContent(std::string_view(buffer_).substr(pos_, at - pos_))) return Status::failed;
        endPart();
        pos_ = at + delimiter_.size();
        state_ = State::afterDelimiter;
        break;
      }
      case State::done:
        return Status::done;
      case State::failed:
        return Status::failed;
    }
  }
}

// One header line of a part. Only the first Content-Disposition field is kept, with the lines
// folded onto it; every other field is checked and dropped.
bool MultipartReader::takeHeaderLine(std::string_view line) {
  if (text::isBlank(line.front())) {
    // RFC 5322 2.2.3: a folded line continues the field before it.
    if (!sawField_) return false;
    if (dispositionState_ == Disposition::current) disposition_ += line;
    return true;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || !isFieldName(line.substr(0, colon))) return false;
  sawField_ = true;
  if (dispositionState_ == Disposition::current) dispositionState_ = Disposition::seen;
  if (dispositionState_ == Disposition::none && text::equalsIgnoreCase(line.substr(0, colon), "Content-Disposition")) {
    dispositionState_ = Disposition::current;
    disposition_.assign(line.substr(colon + 1));
  }
  return true;
}

// RFC 7578 4.2: a part is a field of the form when its Content-Disposition is "form-data" with
// a "name" parameter; a "filename" parameter makes it a file.
bool MultipartReader::startPart() {
  kind_ = PartKind::skip;
  name_.clear();
  content_.clear();
  fileBytes_ = 0;
  fileFits_ = true;
  std::string_view filename;
  MediaType disposition;
  if (dispositionState_ != Disposition::none) {
    disposition = parseMediaType(disposition_);
    if (disposition.type == "form-data" && disposition.status == ParamsStatus::ok) {
      name_ = disposition.param("name").value_or("");
      filename = disposition.param("filename").value_or("");
    }
  }
  std::string().swap(disposition_);
  if (name_.empty()) return true;
  memoryLeft_ -= kMultipartPartOverhead + static_cast<std::int64_t>(name_.size());
  if (!filename.empty()) {
    kind_ = PartKind::file;
    memoryLeft_ -= headerBytes_;
  } else {
    kind_ = PartKind::field;
  }
  if (memoryLeft_ < 0) {
    fail(MultipartError::tooLarge);
    return false;
  }
  return true;
}

bool MultipartReader::takeContent(std::string_view bytes) {
  switch (kind_) {
    case PartKind::skip:
      return true;
    case PartKind::field:
      if (static_cast<std::int64_t>(content_.size() + bytes.size()) > memoryLeft_) {
        fail(MultipartError::tooLarge);
        return false;
      }
      content_ += bytes;
      return true;
    case PartKind::file:
      // No handler reads file content, so none is kept: a file that fits in what is left of
      // the file budget counts against both limits as if it were held, and a larger one, which
      // would have gone to temporary storage, counts toward neither.
      if (fileFits_) {
        std::int64_t room = std::min(fileMemoryLeft_, memoryLeft_);
        if (fileBytes_ + static_cast<std::int64_t>(bytes.size()) <= room)
          fileBytes_ += static_cast<std::int64_t>(bytes.size());
        else
          fileFits_ = false;
      }
      return true;
  }
  return true;
}

void MultipartReader::endPart() {
  if (kind_ == PartKind::field) {
    memoryLeft_ -= static_cast<std::int64_t>(content_.size());
    fields_.emplace_back(std::move(name_), std::move(content_));
  } else if (kind_ == PartKind::file && fileFits_) {
    fileMemoryLeft_ -= fileBytes_;
    memoryLeft_ -= fileBytes_;
  }
  content_ = std::string();
  name_ = std::string();
  kind_ = PartKind::skip;
}

}  // namespace web
