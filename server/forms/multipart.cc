#include "server/forms/multipart.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <system_error>
#include <unistd.h>

#include "server/forms/media_type.h"
#include "server/http1/request.h"
#include "text/ascii.h"

namespace web {
namespace {

bool isWhite(char c) { return c == ' ' || c == '\t'; }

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
    case MultipartError::storage: return "multipart: temporary file failed";
  }
  return "multipart: unknown error";
}

// ---- MultipartFiles ---------------------------------------------------------------------------

MultipartFiles::MultipartFiles(std::filesystem::path tempDir) : dir_(std::move(tempDir)) {}

MultipartFiles::~MultipartFiles() { release(); }

void MultipartFiles::keep(std::string content) {
  memoryBytes_ += static_cast<std::int64_t>(content.size());
  memory_.push_back(std::move(content));
}

bool MultipartFiles::spill(std::string_view bytes) {
  if (fd_ < 0) {
    std::filesystem::path dir = dir_;
    if (dir.empty()) {
      std::error_code ec;
      dir = std::filesystem::temp_directory_path(ec);
      if (ec) dir = "/tmp";
    }
    // O_TMPFILE makes a file that never has a name; O_EXCL keeps it from being given one later.
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      // File systems without O_TMPFILE: take a unique name and drop it at once.
      std::string name = (dir / "multipart-XXXXXX").string();
      fd_ = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd_ < 0) return false;
      ::unlink(name.c_str());
    }
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    spilledBytes_ += n;
  }
  return true;
}

void MultipartFiles::release() {
  memory_.clear();
  memory_.shrink_to_fit();
  memoryBytes_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// ---- MultipartReader --------------------------------------------------------------------------

// The body is read as if it began with CRLF, so that a dash-boundary at its very start is found
// like every later delimiter (RFC 2046 5.1.1: the CRLF before a boundary belongs to it).
MultipartReader::MultipartReader(std::string_view boundary, MultipartFiles& files)
    : files_(files), delimiter_("\r\n--"), buffer_("\r\n") {
  delimiter_ += boundary;
  // RFC 2046 5.1.1: a boundary has 1 to 70 characters; an empty one delimits nothing.
  if (boundary.empty()) fail(MultipartError::malformed);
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
    pos_ = 0;
  }
  return s;
}

MultipartReader::Status MultipartReader::finish() {
  if (state_ == State::done) return Status::done;
  if (state_ == State::failed) return Status::failed;
  return fail(MultipartError::malformed);
}

MultipartReader::Status MultipartReader::run() {
  // Bytes that may still be the start of a delimiter are kept back.
  const std::size_t keepBack = delimiter_.size() - 1;
  for (;;) {
    switch (state_) {
      case State::preamble: {
        std::size_t at = buffer_.find(delimiter_, pos_);
        if (at == std::string::npos) {
          if (buffer_.size() - pos_ > keepBack) pos_ = buffer_.size() - keepBack;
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
        while (pos_ < buffer_.size() && isWhite(buffer_[pos_])) ++pos_;
        if (pos_ == buffer_.size()) return Status::more;
        if (buffer_[pos_] != '\r') return fail(MultipartError::malformed);
        if (pos_ + 1 == buffer_.size()) return Status::more;
        if (buffer_[pos_ + 1] != '\n') return fail(MultipartError::malformed);
        pos_ += 2;
        if (++parts_ > kMultipartMaxParts) return fail(MultipartError::tooManyParts);
        headers_.clear();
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
          state_ = State::content;
          break;
        }
        if (isWhite(line.front())) {
          // RFC 5322 2.2.3: a folded line continues the field before it.
          if (headers_.empty()) return fail(MultipartError::malformed);
          headers_.back().second += line;
        } else {
          std::size_t colon = line.find(':');
          if (colon == std::string_view::npos || !isFieldName(line.substr(0, colon)))
            return fail(MultipartError::malformed);
          headers_.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
        }
        pos_ = eol + 2;
        headerScan_ = pos_;
        break;
      }
      case State::content: {
        std::size_t at = buffer_.find(delimiter_, pos_);
        if (at == std::string::npos) {
          if (buffer_.size() - pos_ > keepBack) {
            std::size_t end = buffer_.size() - keepBack;
            if (!takeContent(std::string_view(buffer_).substr(pos_, end - pos_))) return Status::failed;
            pos_ = end;
          }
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

// RFC 7578 4.2: a part is a field of the form when its Content-Disposition is "form-data" with
// a "name" parameter; a "filename" parameter makes it a file.
bool MultipartReader::startPart() {
  kind_ = PartKind::skip;
  name_.clear();
  content_.clear();
  spilling_ = false;
  std::string_view filename;
  MediaType disposition;
  for (const auto& [field, value] : headers_) {
    if (!text::equalsIgnoreCase(field, "Content-Disposition")) continue;
    disposition = parseMediaType(value);
    if (disposition.type == "form-data" && disposition.status == ParamsStatus::ok) {
      name_ = disposition.param("name").value_or("");
      filename = disposition.param("filename").value_or("");
    }
    break;
  }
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
      if (!spilling_) {
        std::int64_t room = std::min(fileMemoryLeft_, memoryLeft_);
        if (static_cast<std::int64_t>(content_.size() + bytes.size()) <= room) {
          content_ += bytes;
          return true;
        }
        // Too big for what is left in memory: this file goes to the temporary file whole.
        spilling_ = true;
        bool ok = files_.spill(content_);
        std::string().swap(content_);
        if (!ok) {
          fail(MultipartError::storage);
          return false;
        }
      }
      if (!files_.spill(bytes)) {
        fail(MultipartError::storage);
        return false;
      }
      return true;
  }
  return true;
}

void MultipartReader::endPart() {
  if (kind_ == PartKind::field) {
    memoryLeft_ -= static_cast<std::int64_t>(content_.size());
    fields_.emplace_back(std::move(name_), std::move(content_));
  } else if (kind_ == PartKind::file && !spilling_) {
    auto n = static_cast<std::int64_t>(content_.size());
    fileMemoryLeft_ -= n;
    memoryLeft_ -= n;
    files_.keep(std::move(content_));
  }
  content_ = std::string();
  name_ = std::string();
  kind_ = PartKind::skip;
}

}  // namespace web
