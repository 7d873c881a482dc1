#include "server/files/file_answer.h"

#include <cerrno>
#include <memory>
#include <string>
#include <sys/random.h>
#include <system_error>
#include <unistd.h>

#include "server/files/byte_ranges.h"
#include "server/files/media_types.h"
#include "server/files/sniff.h"
#include "server/http1/buffer_pool.h"
#include "server/http1/http_date.h"
#include "server/http1/request.h"
#include "server/http1/sys_error.h"
#include "server/routing/tracked_response.h"
#include "text/ascii.h"

namespace web {
namespace {

using ModTime = std::optional<FileTime>;

/// The answer's text when the file cannot be repositioned (a pipe, say).
constexpr std::string_view kCannotSeek = "seeker can't seek";

/// A time is shown (Last-Modified) and compared (If-*-Since) unless it is absent or exactly the
/// epoch. It is compared to the whole second, as HTTP dates carry it.
bool timeIsPresent(const ModTime& t) {
  return t && (t->seconds.time_since_epoch().count() != 0 || t->nanoseconds != 0);
}

/// True when the If-Match / If-None-Match list holds a "*" element. The list is read up to its
/// first malformed element; entity tags (RFC 9110 8.8.3) are skipped, since this server has none.
bool listHoldsStar(std::string_view list) {
  for (;;) {
    list = text::trimBlanks(list);
    if (list.empty()) return false;
    if (list.front() == ',') {
      list.remove_prefix(1);
      continue;
    }
    if (list.front() == '*') {
      list = text::trimBlanks(list.substr(1));
      return list.empty() || list.front() == ',';
    }
    if (list.starts_with("W/")) list.remove_prefix(2);
    if (list.empty() || list.front() != '"') return false;
    std::size_t close = list.find('"', 1);
    if (close == std::string_view::npos) return false;
    for (std::size_t i = 1; i < close; ++i) {
      unsigned char c = static_cast<unsigned char>(list[i]);
      if (c < 0x21 || c == 0x7F) return false;  // etagc: %x21 / %x23-7E / obs-text
    }
    list.remove_prefix(close + 1);
  }
}

enum class Precondition { proceed, notModified, failed };

/// RFC 9110 13.2.2 for a representation without entity tags, in its order.
Precondition evaluatePreconditions(const RequestHeaders& headers, const ModTime& modified) {
  // If-Unmodified-Since is examined only without If-Match.
  if (std::string_view v = headers.get("If-Match"); !v.empty()) {
    if (!listHoldsStar(v)) return Precondition::failed;
  } else if (std::string_view v = headers.get("If-Unmodified-Since"); !v.empty() && timeIsPresent(modified)) {
    if (auto date = parseHttpDate(v); date && modified->seconds > *date) return Precondition::failed;
  }
  // If-Modified-Since is examined only without If-None-Match.
  if (std::string_view v = headers.get("If-None-Match"); !v.empty()) {
    if (listHoldsStar(v)) return Precondition::notModified;
  } else if (std::string_view v = headers.get("If-Modified-Since"); !v.empty() && timeIsPresent(modified)) {
    if (auto date = parseHttpDate(v); date && modified->seconds <= *date) return Precondition::notModified;
  }
  return Precondition::proceed;
}

/// RFC 9110 13.1.5: a Range counts unless If-Range is present and does not hold. An entity tag
/// never holds here; a date holds when it equals the modification time to the second.
bool rangeCounts(const RequestHeaders& headers, const ModTime& modified) {
  std::string_view v = headers.get("If-Range");
  if (v.empty()) return true;
  auto date = parseHttpDate(v);
  return date && modified && modified->seconds == *date;
}

/// 60 lower-case hexadecimal digits from 30 bytes of the kernel's random source.
std::string makeBoundary() {
  static_assert(kBoundaryLength % 2 == 0, "two digits a byte");
  unsigned char bytes[kBoundaryLength / 2];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

/// A plain-text answer of the file answer itself (416, 500): the message and a newline, with
/// no validators or codings of the file left on it.
asio::awaitable<void> answerPlain(TrackedResponse& response, int status, std::string_view message) {
  ResponseHeaders& h = response.headers();
  for (std::string_view name : {"Cache-Control", "Content-Encoding", "Etag", "Last-Modified"}) h.del(name);
  std::string body = std::string(message) + "\n";
  h.set("Content-Type", "text/plain; charset=utf-8");
  h.set("X-Content-Type-Options", "nosniff");
  h.set("Content-Length", std::to_string(body.size()));
  response.writeStatus(status);
  co_await response.writeBody(body);
}

/// File bytes of more than the answer buffer holds go from the file to the socket without being
/// copied (sendfile). Fewer are read into the gathering buffer: a whole body that small then
/// leaves with its head in one write, which measured cheaper than the head and a sendfile call
/// for a 1 KiB file, and the small parts of a multi-range answer do not cost two system calls
/// each.
constexpr std::int64_t kSendfileAbove = kAnswerBufferSize;

/// Hands a body to the response in pieces of at most kFilePieceSize bytes, gathering small
/// texts and file bytes into one piece in a buffer of the loop's pool.
class BodyPump {
 public:
  BodyPump(TrackedResponse& response, int fd) : response_(response), fd_(fd) {}

  /// Appends `text`; false once the body cannot go on.
  asio::awaitable<bool> text(std::string_view text) {
    while (!text.empty()) {
      std::size_t n = std::min(text.size(), kFilePieceSize - used_);
      std::copy_n(text.data(), n, buffer() + used_);
      used_ += n;
      text.remove_prefix(n);
      if (used_ == kFilePieceSize && !co_await flush()) co_return false;
    }
    co_return true;
  }

  /// Appends `length` bytes of the file from `offset`; false once the body cannot go on (a
  /// read error, a file that became shorter, or a failed write).
  asio::awaitable<bool> file(std::int64_t offset, std::int64_t length) {
    if (length > kSendfileAbove) {
      if (used_ != 0 && !co_await flush()) co_return false;
      WriteResult r = co_await response_.writeFileBody(fd_, offset, static_cast<std::size_t>(length));
      co_return !r.error;
    }
    while (length > 0) {
      const std::int64_t piece = std::min<std::int64_t>(length, static_cast<std::int64_t>(kFilePieceSize - used_));
      if (!read(offset, piece)) co_return false;
      offset += piece;
      length -= piece;
      if (used_ == kFilePieceSize && !co_await flush()) co_return false;
    }
    co_return true;
  }

  /// Gathers `length` bytes of the file from `offset`, which fit in the room left; false on a
  /// read error or a file that became shorter.
  bool read(std::int64_t offset, std::int64_t length) {
    while (length > 0) {
      ssize_t n = ::pread(fd_, buffer() + used_, static_cast<std::size_t>(length), offset);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      used_ += static_cast<std::size_t>(n);
      offset += n;
      length -= n;
    }
    return true;
  }

  /// The bytes gathered, which flush would write.
  std::string_view gathered() const { return used_ == 0 ? std::string_view() : std::string_view(buf_->data(), used_); }

  /// Writes what is gathered.
  asio::awaitable<bool> flush() {
    if (used_ == 0) co_return true;
    WriteResult r = co_await response_.writeBody(std::string_view(buf_->data(), used_));
    used_ = 0;
    co_return !r.error;
  }

 private:
  char* buffer() {
    if (!buf_) buf_.emplace(BufferPool::filePieces());
    return buf_->data();
  }

  TrackedResponse& response_;
  int fd_;
  std::optional<ByteBuffer> buf_;  ///< taken from the pool at the first byte gathered
  std::size_t used_ = 0;
};

/// Sniffs the media type from up to kSniffLength bytes at the start of the file and goes back
/// to the start; the error message of a plain 500 answer when that fails.
std::string sniffFile(int fd, std::string& type) {
  char head[kSniffLength];
  std::size_t got = 0;
  while (got < kSniffLength) {
    ssize_t n = ::read(fd, head + got, kSniffLength - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemReason(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  type = sniffMediaType(std::string_view(head, got));
  if (::lseek(fd, 0, SEEK_SET) < 0) return std::string(kCannotSeek);
  return {};
}

/// The file's length now, asked by seeking to its end (the body is read at explicit offsets, so
/// the position left does not matter); -1 when it cannot be repositioned. The caller that has
/// just read a regular file's information passes its size instead.
std::int64_t fileSize(int fd) {
  off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0 || ::lseek(fd, 0, SEEK_SET) < 0) return -1;
  return end;
}

/// `t` as an HTTP date, formatted again only when it differs from the time this thread
/// formatted last: the files of one site share few modification times.
std::string_view lastModifiedText(std::chrono::sys_seconds t) {
  thread_local KeptHttpDate kept;
  return kept.of(t);
}

/// The text from the last "." of `name` to its end, or empty when a "/" follows that ".".
std::string_view extensionOf(std::string_view name) {
  for (std::size_t i = name.size(); i-- > 0;) {
    if (name[i] == '/') break;
    if (name[i] == '.') return name.substr(i);
  }
  return {};
}

}  // namespace

asio::awaitable<void> sendFileContent(TrackedResponse& response, const Request& request, std::string_view name,
                                      std::optional<FileTime> modified, int fd, std::optional<std::int64_t> knownSize) {
  ResponseHeaders& h = response.headers();
  // A time beyond the four year digits of an HTTP date is still compared, but never shown.
  if (timeIsPresent(modified) && httpDateCanShow(modified->seconds)) h.set("Last-Modified", lastModifiedText(modified->seconds));

  switch (evaluatePreconditions(request.headers, modified)) {
    case Precondition::failed:
      response.writeStatus(412);
      co_return;
    case Precondition::notModified:
      response.writeStatus(304);
      co_return;
    case Precondition::proceed:
      break;
  }
  std::string_view range = request.headers.get("Range");
  if (!range.empty() && !rangeCounts(request.headers, modified)) range = {};

  std::string sniffed;
  std::string_view type = mediaTypeForExtension(extensionOf(name));
  if (type.empty()) {
    if (std::string failure = sniffFile(fd, sniffed); !failure.empty()) {
      co_await answerPlain(response, 500, failure);
      co_return;
    }
    type = sniffed;
  }
  h.set("Content-Type", type);

  const std::int64_t size = knownSize ? *knownSize : fileSize(fd);
  if (size < 0) {
    co_await answerPlain(response, 500, kCannotSeek);
    co_return;
  }

  const RangePlan plan = planRanges(range, size, type);
  switch (plan.outcome) {
    case RangeOutcome::invalid:
      co_await answerPlain(response, 416, "invalid range");
      co_return;
    case RangeOutcome::noOverlap:
      h.set("Content-Range", "bytes */" + std::to_string(size));
      co_await answerPlain(response, 416, "invalid range: failed to overlap");
      co_return;
    case RangeOutcome::wholeFile:
    case RangeOutcome::ranges:
      break;
  }
  const bool whole = plan.outcome == RangeOutcome::wholeFile;
  std::string boundary;
  if (!whole && plan.count == 1) {
    h.set("Content-Range", contentRange(plan.first, size));
  } else if (!whole) {
    boundary = makeBoundary();
    h.set("Content-Type", "multipart/byteranges; boundary=" + boundary);
  }
  h.set("Accept-Ranges", "bytes");
  h.set("Content-Length", std::to_string(plan.length));
  response.writeStatus(whole ? 200 : 206);

  BodyPump pump(response, fd);
  if (whole) {
    // The whole file: sent from the file, or read at once into the gathering buffer and written.
    if (size > kSendfileAbove) co_await response.writeFileBody(fd, 0, static_cast<std::size_t>(size));
    else if (pump.read(0, size) && !pump.gathered().empty()) co_await response.writeBody(pump.gathered());
  } else if (plan.count == 1) {
    if (co_await pump.file(plan.first.start, plan.first.length)) co_await pump.flush();
  } else {
    RangeReader parts = plan.ranges;
    ByteRange r;
    for (std::size_t i = 0; parts.nextRange(r); ++i) {
      if (!co_await pump.text(partHead(i, boundary, r, size, type))) co_return;
      if (!co_await pump.file(r.start, r.length)) co_return;
    }
    if (co_await pump.text(closeDelimiter(boundary))) co_await pump.flush();
  }
}

}  // namespace web
