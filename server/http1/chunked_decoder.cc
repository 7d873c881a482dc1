/*
 * Decodes a chunked body byte by byte, keeping its place in state_ so that input may be split
 * anywhere between calls. Size digits build up left_, the data state copies until left_ is 0, and
 * a chunk of size 0 leads to the trailer section and then to done. For "3\r\nabc\r\n0\r\n\r\n" it
 * consumes 13 bytes and produces 3. A caller may also read data bytes itself while dataLeft() is
 * above 0, and must then report them through tookData() before it decodes further.
 */
#include "server/http1/chunked_decoder.h"

#include <algorithm>
#include <cstring>

#include "server/http1/request_head.h"
#include "text/ascii.h"

namespace web {
namespace {

using text::isBlank;

bool isFieldValue(char c) { return isFieldValueByte(static_cast<unsigned char>(c)); }

// RFC 9110 5.6.4: qdtext.
bool isQdText(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  // Leaves out the quote (0x22), the backslash (0x5c) and DEL; bytes from 0x80 up pass.
  return u == '\t' || u == ' ' || u == 0x21 || (u >= 0x23 && u <= 0x5b) || (u >= 0x5d && u != 0x7f);
}

// Sizes above this would not fit in a signed 64-bit length.
constexpr std::uint64_t kMaxChunkSize = 0x7fffffffffffffffULL;

}  // namespace

void ChunkedDecoder::tookData(std::size_t n) {
  // `n` must not exceed left_, or the unsigned count would wrap round.
  left_ -= n;
  if (left_ == 0) state_ = State::dataCr;
}

ChunkedDecoder::Step ChunkedDecoder::decode(std::string_view in, char* out, std::size_t outSize) {
  Step step;
  std::size_t i = 0;
  // The offending byte is not counted as consumed, while data produced earlier in the call still
  // is.
  auto fail = [&] {
    state_ = State::failed;
    step.status = Status::malformed;
    step.consumed = i;
    return step;
  };
  // Takes the byte `want` and moves on to `next`; false for any other byte.
  auto expect = [&](char want, State next) {
    if (in[i] != want) return false;
    ++i;
    state_ = next;
    return true;
  };
  while (i < in.size()) {
    char c = in[i];
    switch (state_) {
      // RFC 9112 7.1: chunk-size [ chunk-ext ] CRLF, with
      // chunk-ext = *( BWS ";" BWS chunk-ext-name [ BWS "=" BWS chunk-ext-val ] ).
      case State::size: {
        int d = text::hexDigitValue(c);
        if (d < 0) {
          // A line without a single digit is refused; left_ alone could not tell that from a size
          // of 0.
          if (digits_ == 0) return fail();
          if (c == '\r') state_ = State::sizeLf;
          else if (c == ';') state_ = State::extNameStart;
          else if (isBlank(c)) state_ = State::sizeBlank;
          else return fail();
          ++i;
          break;
        }
        // Checked before multiplying: the largest value let through, 0x07ffffffffffffff, becomes
        // at most 0x7fffffffffffffff with one more digit, so nothing overflows.
        if (left_ > (kMaxChunkSize >> 4)) return fail();
        // left_ starts at 0 here because the previous chunk was used up: "1a" gives 1, then 1 * 16
        // + 10 = 26.
        left_ = left_ * 16 + static_cast<std::uint64_t>(d);
        ++digits_;
        ++i;
        break;
      }
      // A carriage return is refused after blanks, so "5 \r\n" is malformed while "5 ;a\r\n"
      // passes.
      case State::sizeBlank:
      case State::extValueBlank:
        if (c == ';') state_ = State::extNameStart;
        else if (!isBlank(c)) return fail();
        ++i;
        break;
      // A name must follow the semicolon, so "5;\r\n" is malformed.
      case State::extNameStart:
        if (text::isTokenChar(c)) state_ = State::extName;
        else if (!isBlank(c)) return fail();
        ++i;
        break;
      case State::extName:
        if (c == '\r') state_ = State::sizeLf;
        else if (c == ';') state_ = State::extNameStart;
        else if (c == '=') state_ = State::extValueStart;
        else if (isBlank(c)) state_ = State::extNameBlank;
        else if (!text::isTokenChar(c)) return fail();
        ++i;
        break;
      case State::extNameBlank:
        if (c == ';') state_ = State::extNameStart;
        else if (c == '=') state_ = State::extValueStart;
        else if (!isBlank(c)) return fail();
        ++i;
        break;
      case State::extValueStart:
        if (c == '"') state_ = State::extQuoted;
        else if (text::isTokenChar(c)) state_ = State::extToken;
        else if (!isBlank(c)) return fail();
        ++i;
        break;
      case State::extToken:
        if (c == '\r') state_ = State::sizeLf;
        else if (c == ';') state_ = State::extNameStart;
        else if (isBlank(c)) state_ = State::extValueBlank;
        else if (!text::isTokenChar(c)) return fail();
        ++i;
        break;
      // A semicolon in quotes stays part of the value, and a line break is refused.
      case State::extQuoted:
        if (c == '"') state_ = State::extValueEnd;
        else if (c == '\\') state_ = State::extQuotedPair;
        else if (!isQdText(c)) return fail();
        ++i;
        break;
      case State::extQuotedPair:
        // quoted-pair = "\" ( HTAB / SP / VCHAR / obs-text )
        if (!isFieldValue(c)) return fail();
        // Going straight back means that an escaped quote does not end the string.
        state_ = State::extQuoted;
        ++i;
        break;
      case State::extValueEnd:
        if (c == '\r') state_ = State::sizeLf;
        else if (c == ';') state_ = State::extNameStart;
        else if (isBlank(c)) state_ = State::extValueBlank;
        else return fail();
        ++i;
        break;
      case State::sizeLf:
        if (c != '\n') return fail();
        ++i;
        digits_ = 0;
        // left_ is kept for the data state; any spelling of zero, such as "000", marks the last
        // chunk.
        state_ = left_ == 0 ? State::trailerStart : State::data;
        break;
      case State::data: {
        std::size_t room = outSize - step.produced;
        // Tested only when a data byte is waiting, so framing after a chunk that just filled the
        // output is still consumed. `outSize` limits the count even when `out` is null.
        if (room == 0) {
          step.consumed = i;
          return step;
        }
        // The smallest of the chunk's rest, the input's rest and the room; none is 0 here, so each
        // pass makes progress.
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({left_, in.size() - i, room}));
        if (out != nullptr) std::memcpy(out + step.produced, in.data() + i, n);
        step.produced += n;
        i += n;
        tookData(n);
        break;
      }
      case State::dataCr:
        if (!expect('\r', State::dataLf)) return fail();
        break;
      case State::dataLf:
        if (!expect('\n', State::size)) return fail();
        break;
      // RFC 9112 7.1.2: trailer-section = *( field-line CRLF ), with
      // field-line = field-name ":" OWS field-value OWS; no obs-fold, no line without a name.
      case State::trailerStart:
        // A leading blank is refused, which rules out folded lines, and a leading colon too, so
        // names are never empty.
        if (c == '\r') state_ = State::lastLf;
        else if (text::isTokenChar(c)) state_ = State::trailerName;
        else return fail();
        ++i;
        break;
      case State::trailerName:
        if (c == ':') state_ = State::trailerValue;
        else if (!text::isTokenChar(c)) return fail();
        ++i;
        break;
      case State::trailerValue:
        if (c == '\r') state_ = State::trailerLf;
        else if (!isFieldValue(c)) return fail();
        ++i;
        break;
      case State::trailerLf:
        if (!expect('\n', State::trailerStart)) return fail();
        break;
      case State::lastLf:
        if (!expect('\n', State::done)) return fail();
        // Stops right after the final line feed, leaving bytes of a following request unconsumed.
        step.consumed = i;
        step.status = Status::done;
        return step;
      case State::done:
        step.consumed = i;
        step.status = Status::done;
        return step;
      case State::failed:
        return fail();
    }
  }
  step.consumed = i;
  // Covers a call with empty input after the end, when the loop does not run.
  if (state_ == State::done) step.status = Status::done;
  return step;
}

}  // namespace web

