#pragma once
// The chunked transfer coding of a request body (RFC 9112 7.1), decoded as the bytes arrive.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace web {

/// A state machine over the bytes of a chunked body: chunk sizes, extensions and the trailer
/// section are checked against the grammar of RFC 9112 7.1 and dropped, data bytes are handed
/// out. No line is buffered, so no length limit applies to extensions or trailer fields.
class ChunkedDecoder {
 public:
  /// more: the body goes on; done: its end (and trailer section) was read; malformed: a fault.
  enum class Status { more, done, malformed };

  /// What one decode call did.
  struct Step {
    std::size_t consumed = 0;  ///< bytes of the input used
    std::size_t produced = 0;  ///< data bytes copied to the output (or dropped)
    Status status = Status::more;
  };

  /// Decodes from `in` into `out` (at most `outSize` data bytes); with `out` null the data bytes
  /// are counted and dropped. Stops when the input is used up, the output is full, the body
  /// has ended or the coding is malformed.
  Step decode(std::string_view in, char* out, std::size_t outSize);

  /// Data bytes of the current chunk that may be read straight into a caller's buffer; 0 when
  /// framing comes next.
  std::uint64_t dataLeft() const { return state_ == State::data ? left_ : 0; }
  /// Notes `n` (at most dataLeft()) data bytes that the caller read itself.
  void tookData(std::size_t n);
  /// True once the last chunk and the trailer section are read.
  bool done() const { return state_ == State::done; }
  /// True once the coding was found malformed.
  bool failed() const { return state_ == State::failed; }

 private:
  enum class State {
    size,          ///< chunk-size digits
    sizeBlank,     ///< blanks after the size: ";" must follow
    extNameStart,  ///< after ";": blanks, then a token
    extName,
    extNameBlank,  ///< blanks after a name: "=" or ";" must follow
    extValueStart, ///< after "=": blanks, then a token or a quoted string
    extToken,
    extQuoted,
    extQuotedPair, ///< the byte after a backslash in a quoted string
    extValueEnd,   ///< after a closing quote
    extValueBlank, ///< blanks after a value: ";" must follow
    sizeLf,
    data,
    dataCr,
    dataLf,
    trailerStart,  ///< a field line or the empty line that ends the trailer section
    trailerName,
    trailerValue,
    trailerLf,
    lastLf,
    done,
    failed,
  };
  State state_ = State::size;
  std::uint64_t left_ = 0;  ///< size being read, then data bytes left in the chunk
  int digits_ = 0;
};

}  // namespace web
