#include "server/http1/answer_writer.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>


#include "server/http1/http_date.h"
#include "server/http1/asio_compat.h"
#include "server/http1/request_exchange.h"
#include "server/http1/socket_io.h"
#include "server/http1/status_text.h"
#include "server/http1/sys_error.h"
#include "text/ascii.h"
#include "text/word_scan.h"

namespace web {
namespace {

// RFC 9110 6.4.1, 15.3.5, 15.4.5: no content in 1xx, 204 and 304 answers.
bool allowsBody(int status) { return !(status >= 100 && status < 200) && status != 204 && status != 304; }

bool hasCloseOption(std::string_view value) {
  for (;;) {
    std::size_t comma = value.find(',');
    std::string_view option = value.substr(0, comma);
    while (!option.empty() && (option.front() == ' ' || option.front() == '\t')) option.remove_prefix(1);
    while (!option.empty() && (option.back() == ' ' || option.back() == '\t')) option.remove_suffix(1);
    if (text::equalsIgnoreCase(option, "close")) return true;
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

// A Content-Length that a handler set: decimal digits, blanks around them allowed.
bool parseLength(std::string_view s, std::int64_t& out) { return text::parseDecimal(text::trimBlanks(s), out); }

// The status line of `status` (100 to 999), kept per thread: an answer's status is most often
// that of the answer before it.
std::string_view statusLine(int status) {
  struct Kept {
    int status = 0;
    std::size_t size = 0;
    char text[64];
  };
  thread_local Kept kept;
  if (kept.status != status) {
    constexpr std::string_view kVersion = "HTTP/1.1 ";
    const std::string_view reason = statusText(status).substr(0, sizeof kept.text - kVersion.size() - 6);
    char* at = kept.text;
    std::memcpy(at, kVersion.data(), kVersion.size());
    at = std::to_chars(at + kVersion.size(), at + kVersion.size() + 3, status).ptr;
    *at++ = ' ';
    std::memcpy(at, reason.data(), reason.size());
    at += reason.size();
    *at++ = '\r';
    *at++ = '\n';
    kept.size = static_cast<std::size_t>(at - kept.text);
    kept.status = status;
  }
  return {kept.text, kept.size};
}

// True when `value` holds a CR, an LF or a NUL; most values hold none, and are looked at eight
// bytes at a time.
bool holdsLineEndOrNul(std::string_view value) {
  return !text::allBytesPass(
      value,
      [](std::uint64_t w) { return text::bytesEqual(w, '\r') | text::bytesEqual(w, '\n') | text::bytesEqual(w, '\0'); },
      [](unsigned char c) { return c != '\r' && c != '\n' && c != '\0'; });
}

// The current time as an IMF-fixdate, formatted once per second per thread.
std::string_view currentDate() {
  thread_local KeptHttpDate kept;
  return kept.of(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

/// Holds back a segment that is not yet full (TCP_CORK) while it lives, when `on`. Each sendfile
/// call ends in a push of what it queued, so every piece of a long body would leave as a segment
/// of its own, half of what one can carry; corked, the pieces fill whole segments and the rest
/// leaves when the cork ends.
class Cork {
 public:
  Cork(asio::ip::tcp::socket& socket, bool on) : socket_(socket), on_(on) { set(1); }
  Cork(const Cork&) = delete;
  Cork& operator=(const Cork&) = delete;
  ~Cork() { set(0); }

 private:
  void set(int value) {
    if (on_ && socket_.is_open())
      (void)::setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
  }
  asio::ip::tcp::socket& socket_;
  bool on_;
};

constexpr std::string_view kBodyNotAllowed = "http: request method or response status code does not allow body";
constexpr std::string_view kTooLong = "http: wrote more than the declared Content-Length";
constexpr std::string_view kEnded = "http: wrote after the end of the body";
// RFC 9112 7.1: the last chunk and an empty trailer section.
constexpr std::string_view kLastChunk = "0\r\n\r\n";

/// Writes the size line of a chunk of `size` bytes into `out` (room for 20); returns its length.
std::size_t chunkSizeLine(char* out, std::size_t size) {
  auto [end, ec] = std::to_chars(out, out + 18, size, 16);
  end[0] = '\r';
  end[1] = '\n';
  return static_cast<std::size_t>(end + 2 - out);
}

}  // namespace

AnswerWriter::AnswerWriter(asio::ip::tcp::socket& socket, RequestExchange& exchange)
    : socket_(socket), exchange_(exchange), out_(BufferPool::connectionBuffers()), answer_(BufferPool::answerBuffers()) {}

void AnswerWriter::release() {
  headers_.release();
  out_.release();
  answer_.release();
}

void AnswerWriter::start(const AnswerContext& context) {
  context_ = context;
  headers_.clear();
  if (out_.grown()) out_.shrink(0);
  out_.acquire();
  answer_.acquire();
  outSize_ = 0;
  held_ = 0;
  status_ = 0;
  headSent_ = false;
  framing_ = Framing::none;
  declared_ = -1;
  written_ = 0;
  handlerDate_ = false;
  handlerClose_ = false;
  closeAfter_ = false;
  error_ = Error{};
  holding_ = false;
  heldFront_ = {};
  page_ = {};
  ended_ = false;
}

char* AnswerWriter::extend(std::size_t n) {
  if (outSize_ + n > out_.capacity()) out_.grow(outSize_ + n, outSize_);
  char* at = out_.data() + outSize_;
  outSize_ += n;
  return at;
}

void AnswerWriter::append(std::string_view bytes) {
  if (bytes.empty()) return;
  std::memcpy(extend(bytes.size()), bytes.data(), bytes.size());
}

void AnswerWriter::appendField(std::string_view name, std::string_view value) {
  char* at = extend(name.size() + value.size() + 4);
  std::memcpy(at, name.data(), name.size());
  at += name.size();
  *at++ = ':';
  *at++ = ' ';
  std::memcpy(at, value.data(), value.size());
  if (holdsLineEndOrNul(value)) {
    // CR and LF would end the field and start a forged one (response splitting); NUL truncates.
    for (std::size_t i = 0; i < value.size(); ++i)
      if (at[i] == '\r' || at[i] == '\n' || at[i] == '\0') at[i] = ' ';
  }
  at += value.size();
  *at++ = '\r';
  *at = '\n';
}

void AnswerWriter::writeHeader(int status) {
  if (status_ != 0) return;
  if (status < 100 || status > 999) status = 500;
  status_ = status;

  // The status line and the handler's fields go into the write buffer now, so later changes to
  // the header map do not count; the fields the connection layer owns come when the head goes out.
  append(statusLine(status));
  const bool bodyAllowed = allowsBody(status);
  for (const auto& [name, value] : headers_.fields()) {
    if (!text::isToken(name)) continue;  // a name that would break the head is not sent
    if (text::equalsIgnoreCase(name, "Content-Length")) {
      std::int64_t v;
      // RFC 9110 8.6: no Content-Length in 1xx and 204 answers.
      if (declared_ < 0 && (bodyAllowed || status == 304) && parseLength(value, v)) declared_ = v;
      continue;
    }
    if (text::equalsIgnoreCase(name, "Transfer-Encoding")) continue;
    if (text::equalsIgnoreCase(name, "Connection")) {
      handlerClose_ = handlerClose_ || hasCloseOption(value);
      continue;
    }
    if (text::equalsIgnoreCase(name, "Date")) handlerDate_ = true;
    appendField(name, value);
  }
}

asio::awaitable<void> AnswerWriter::sendHead(bool finished) {
  headSent_ = true;
  const bool bodyAllowed = allowsBody(status_);
  std::int64_t length = -1;
  if (!bodyAllowed || context_.head) {
    framing_ = Framing::none;
    if (declared_ >= 0) length = declared_;
    else if (context_.head && bodyAllowed && finished && held_ > 0) length = static_cast<std::int64_t>(held_);
  } else if (declared_ >= 0) {
    framing_ = Framing::length;
    length = declared_;
  } else if (finished) {
    framing_ = Framing::length;
    length = static_cast<std::int64_t>(held_);
  } else {
    framing_ = context_.http11 ? Framing::chunked : Framing::toClose;
  }

  // RFC 9112 9.3: HTTP/1.1 persists unless either side says close; HTTP/1.0 only with
  // keep-alive and a known length.
  bool close = context_.clientClose || context_.forceClose || handlerClose_ || framing_ == Framing::toClose;
  // A finished body shorter than the length the handler declared leaves the framing broken.
  if (finished && framing_ == Framing::length && written_ != length) close = true;
  // Most bodies tell what they mean without a read, and so without the frame of one.
  BodyVerdict verdict;
  if (!exchange_.headGoesOutNow(close, verdict)) verdict = co_await exchange_.headGoesOut(close);
  if (verdict == BodyVerdict::close) close = true;
  closeAfter_ = close;

  // RFC 9112 9.6: say so when the connection closes; on HTTP/1.0 closing is the default.
  if (close && (context_.http11 || handlerClose_)) append("Connection: close\r\n");
  if (!close && !context_.http11) append("Connection: keep-alive\r\n");
  if (!handlerDate_) appendField("Date", currentDate());
  if (length >= 0) {
    char digits[text::kDecimalMax];
    const char* end = text::putSignedDecimal(digits, length);
    appendField("Content-Length", std::string_view(digits, static_cast<std::size_t>(end - digits)));
  } else if (framing_ == Framing::chunked) {
    append("Transfer-Encoding: chunked\r\n");
  }
  append("\r\n");
}

WriteResult AnswerWriter::failWrite(const std::error_code& ec) {
  if (!error_) error_ = Error("write: " + systemReason(ec.value()));
  closeAfter_ = true;
  return WriteResult{0, error_};
}

asio::awaitable<bool> AnswerWriter::flush(asio::socket_base::message_flags flags) {
  if (outSize_ == 0 || error_) {
    outSize_ = 0;
    co_return !error_;
  }
  std::array<asio::const_buffer, 1> buffer = {asio::buffer(out_.data(), outSize_)};
  // What the socket takes at once goes without the frame of a send that may wait.
  std::span<asio::const_buffer> pieces = buffer;
  std::error_code ec = sendNow(socket_, pieces, flags);
  if (!ec && !pieces.empty()) ec = co_await sendRest(socket_, pieces, flags);
  outSize_ = 0;
  if (ec) failWrite(ec);
  co_return !ec;
}

asio::awaitable<bool> AnswerWriter::emit(std::string_view a, std::string_view b, bool hold) {
  const std::size_t total = a.size() + b.size();
  if (total == 0) co_return true;
  char sizeLine[24];
  std::size_t sizeLen = 0;
  std::string_view tail;
  if (framing_ == Framing::chunked) {
    sizeLen = chunkSizeLine(sizeLine, total);
    tail = "\r\n";
  }
  if (outSize_ + sizeLen + total + tail.size() <= out_.capacity()) {
    append(std::string_view(sizeLine, sizeLen));
    append(a);
    append(b);
    append(tail);
    co_return true;
  }
  // Bytes the caller keeps wait for what follows them, so that both leave in one send. Not while
  // the request's body may still be read: a client that waits for an answer before it sends
  // the rest would wait for ever.
  if (hold && exchange_.bodyEnded()) {
    append(std::string_view(sizeLine, sizeLen));
    holding_ = true;
    heldFront_ = a;
    page_ = b;
    co_return true;
  }
  // More than the write buffer takes: send it and the pieces in one gathering write. A chunk
  // is always followed by another or by the last chunk: MSG_MORE keeps a short tail for the
  // segment that goes out with them, so a page rendered whole leaves in one.
  append(std::string_view(sizeLine, sizeLen));
  std::array<asio::const_buffer, 4> pieces = {asio::buffer(out_.data(), outSize_), asio::buffer(a.data(), a.size()),
                                               asio::buffer(b.data(), b.size()), asio::buffer(tail.data(), tail.size())};
  std::error_code ec = co_await sendAll(socket_, pieces, framing_ == Framing::chunked ? MSG_MORE : 0);
  outSize_ = 0;
  if (ec) failWrite(ec);
  co_return !ec;
}

asio::awaitable<bool> AnswerWriter::sendHeld(std::string_view next, bool last) {
  holding_ = false;
  // After the held bytes: the end of their chunk, then the size line of `next` or, last, the
  // last chunk.
  char frame[2 + 20 + kLastChunk.size()];
  std::size_t frameLen = 0;
  std::string_view nextTail;
  const bool chunked = framing_ == Framing::chunked;
  if (chunked) {
    frame[0] = '\r';
    frame[1] = '\n';
    frameLen = 2;
    if (!next.empty()) {
      frameLen += chunkSizeLine(frame + frameLen, next.size());
      nextTail = "\r\n";
    } else if (last) {
      std::memcpy(frame + frameLen, kLastChunk.data(), kLastChunk.size());
      frameLen += kLastChunk.size();
    }
  }
  std::array<asio::const_buffer, 6> pieces = {
      asio::buffer(out_.data(), outSize_), asio::buffer(heldFront_.data(), heldFront_.size()),
      asio::buffer(page_.data(), page_.size()), asio::buffer(frame, frameLen),
      asio::buffer(next.data(), next.size()), asio::buffer(nextTail.data(), nextTail.size())};
  // As in emit: a chunk that is not the last keeps its short tail for the segment that follows.
  std::error_code ec = co_await sendAll(socket_, pieces, chunked && !last ? MSG_MORE : 0);
  outSize_ = 0;
  heldFront_ = {};
  page_ = {};
  if (ec) failWrite(ec);
  co_return !ec;
}

asio::awaitable<WriteResult> AnswerWriter::write(std::string_view bytes) { return put(bytes, false); }

asio::awaitable<WriteResult> AnswerWriter::writeHeld(std::string_view bytes) { return put(bytes, true); }

asio::awaitable<WriteResult> AnswerWriter::put(std::string_view bytes, bool hold) {
  if (status_ == 0) writeHeader(200);
  if (error_) co_return WriteResult{0, error_};
  if (ended_) co_return WriteResult{0, Error(std::string(kEnded))};
  if (!allowsBody(status_)) co_return WriteResult{0, Error(std::string(kBodyNotAllowed))};
  const std::size_t n = bytes.size();
  if (n == 0) co_return WriteResult{};
  if (declared_ >= 0 && written_ + static_cast<std::int64_t>(n) > declared_)
    co_return WriteResult{0, Error(std::string(kTooLong))};

  if (context_.head) {
    // The body of a HEAD answer is counted, for its Content-Length, and dropped.
    written_ += static_cast<std::int64_t>(n);
    if (!headSent_) {
      held_ += n;
      if (held_ > kAnswerBufferSize) co_await sendHead(false);
    }
    co_return WriteResult{n, {}};
  }
  if (holding_) {
    // What is held goes out first, in the same send as these bytes.
    if (!co_await sendHeld(bytes, false)) co_return WriteResult{0, error_};
  } else if (!headSent_) {
    if (held_ + n <= kAnswerBufferSize) {
      std::memcpy(answer_.data() + held_, bytes.data(), n);
      held_ += n;
      written_ += static_cast<std::int64_t>(n);
      co_return WriteResult{n, {}};
    }
    // The body outgrows the answer buffer while the handler runs: the head goes out now (or,
    // held, is committed now and goes out with what follows).
    co_await sendHead(false);
    bool ok = co_await emit(std::string_view(answer_.data(), held_), bytes, hold);
    held_ = 0;
    if (!ok) co_return WriteResult{0, error_};
  } else if (!co_await emit({}, bytes, hold)) {
    co_return WriteResult{0, error_};
  }
  written_ += static_cast<std::int64_t>(n);
  co_return WriteResult{n, {}};
}

asio::awaitable<WriteResult> AnswerWriter::writeFile(int fd, std::int64_t offset, std::size_t length) {
  if (status_ == 0) writeHeader(200);
  // Without a declared length the framing may still be chunked: the bytes go through write().
  if (error_ || ended_ || context_.head || declared_ < 0 || !allowsBody(status_) || length == 0)
    co_return co_await ResponseWriter::writeFile(fd, offset, length);
  if (written_ + static_cast<std::int64_t>(length) > declared_) co_return WriteResult{0, Error(std::string(kTooLong))};

  if (!headSent_) co_await sendHead(false);
  if (holding_ && !co_await sendHeld({}, false)) co_return WriteResult{0, error_};
  if (held_ > 0) {
    bool ok = co_await emit(std::string_view(answer_.data(), held_), {});
    held_ = 0;
    if (!ok) co_return WriteResult{0, error_};
  }
  // Two pieces leave as two segments corked or not (the head rides with the first); from the
  // third on, corking saves segments, and with them the receiver's work, for two system calls.
  const Cork cork(socket_, length > 2 * kFilePieceSize);
  // The head and what was held go out with the first file bytes: MSG_MORE keeps them for the
  // segment that sendfile fills.
  if (!co_await flush(MSG_MORE)) co_return WriteResult{0, error_};

  const int sock = socket_.native_handle();
  WriteResult sent;
  while (length > 0) {
    off_t at = static_cast<off_t>(offset);
    ssize_t n = ::sendfile(sock, fd, &at, std::min(length, kFilePieceSize));
    if (n > 0) {
      offset += n;
      length -= static_cast<std::size_t>(n);
      written_ += n;
      sent.n += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      // The file ended before the declared length: the framing is broken, the connection closes.
      closeAfter_ = true;
      sent.error = Error("file ended early");
      co_return sent;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      auto [waitError] = co_await socket_.async_wait(asio::ip::tcp::socket::wait_write, kAsTuple);
      if (waitError) {
        sent.error = failWrite(waitError).error;
        co_return sent;
      }
      continue;
    }
    if (sent.n == 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file that cannot be sent this way: copy it.
      WriteResult copied = co_await ResponseWriter::writeFile(fd, offset, length);
      co_return copied;
    }
    sent.error = failWrite(std::error_code(errno, std::system_category())).error;
    co_return sent;
  }
  co_return sent;
}

asio::awaitable<Error> AnswerWriter::endHeld() {
  if (!holding_) co_return Error{};
  co_await sendHeld({}, true);
  ended_ = true;
  co_return error_;
}

asio::awaitable<bool> AnswerWriter::finish() {
  if (status_ == 0) writeHeader(200);
  if (holding_) {
    co_await endHeld();  // what is held leaves with the last chunk
  } else if (ended_) {
    // The body ended with the held bytes.
  } else if (!headSent_) {
    co_await sendHead(true);
    if (held_ > 0 && !context_.head) co_await emit(std::string_view(answer_.data(), held_), {});
    held_ = 0;
  } else if (framing_ == Framing::chunked) {
    append(kLastChunk);
  }
  // A body shorter than its declared length leaves the framing broken: close after it.
  if (declared_ >= 0 && framing_ == Framing::length && written_ != declared_) closeAfter_ = true;
  co_await flush();
  if (error_) closeAfter_ = true;
  co_return !closeAfter_;
}

}  // namespace web
