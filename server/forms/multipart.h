#pragma once
// A reader of multipart/form-data bodies (RFC 7578) in the multipart syntax of RFC 2046.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

/// Most parts one body may hold.
inline constexpr std::size_t kMultipartMaxParts = 1000;
/// Memory one body may hold in all: field values, file content that counts as held (see below),
/// the part overhead and name of every named part, and the header block of every file part.
inline constexpr std::int64_t kMultipartMaxMemory = 44'040'192;  // 32 MiB + 10 MiB
/// File content that counts as held in memory; a file that does not fit in what is left of it
/// counts toward no limit. File content is never kept: it is counted and dropped as it streams.
inline constexpr std::int64_t kMultipartMaxFileMemory = 33'554'432;  // 32 MiB
/// What a named part costs besides its name and its content.
inline constexpr std::int64_t kMultipartPartOverhead = 200;

/// Why a multipart body gives no values.
enum class MultipartError {
  none,
  malformed,     ///< not the syntax of RFC 2046 5.1.1, or the body ended before the close delimiter
  tooManyParts,  ///< more than kMultipartMaxParts parts
  tooLarge,      ///< the memory limits would be broken
};

/// A short text for `e`.
std::string_view describe(MultipartError e);

/// A push parser for one multipart/form-data body. Feed it the body in pieces of any size; it
/// keeps at most a delimiter's length of unprocessed bytes, besides a part's header line and
/// the first Content-Disposition value of the part. Every byte is examined a bounded number of
/// times, whatever the boundary and however the body is cut.
class MultipartReader {
 public:
  /// The outcome so far: wants more bytes, reached the close delimiter, or failed (see error()).
  enum class Status { more, done, failed };

  /// `boundary` is the Content-Type's boundary parameter.
  explicit MultipartReader(std::string_view boundary);

  /// Takes the next bytes of the body. Once the result is not `more`, later bytes are ignored.
  Status feed(std::string_view bytes);
  /// Marks the end of the body: `done` only when the close delimiter was seen.
  Status finish();

  /// Why the reader failed; none otherwise.
  MultipartError error() const { return error_; }
  /// The field values, name and value in the order of the parts; complete once `done`.
  std::vector<std::pair<std::string, std::string>> takeFields() { return std::move(fields_); }

 private:
  enum class State { preamble, afterDelimiter, padding, headers, content, done, failed };
  enum class PartKind { skip, field, file };

  Status run();
  Status fail(MultipartError e);
  bool startPart();
  bool takeContent(std::string_view bytes);
  void endPart();

  std::size_t findDelimiter();
  bool takeHeaderLine(std::string_view line);

  std::string delimiter_;  // CRLF "--" boundary (RFC 2046 5.1.1)
  std::string buffer_;     // bytes not yet processed start at pos_
  std::size_t pos_ = 0;
  std::size_t headerScan_ = 0;  // where the search for the header line's CRLF resumes
  std::size_t scan_ = 0;        // where the search for the delimiter resumes
  std::size_t matched_ = 0;     // bytes before scan_ that match the delimiter's start
  State state_ = State::preamble;
  MultipartError error_ = MultipartError::none;

  std::size_t parts_ = 0;
  std::int64_t memoryLeft_ = kMultipartMaxMemory;
  std::int64_t fileMemoryLeft_ = kMultipartMaxFileMemory;

  // The part being read.
  enum class Disposition { none, current, seen };  // the first Content-Disposition field
  bool sawField_ = false;            // the header block has a field a folded line may continue
  Disposition dispositionState_ = Disposition::none;
  std::string disposition_;          // the first Content-Disposition value, folded lines included
  std::int64_t headerBytes_ = 0;
  PartKind kind_ = PartKind::skip;
  std::string name_;
  std::string content_;              // a field's value
  std::int64_t fileBytes_ = 0;       // a file's content so far, while it still fits
  bool fileFits_ = true;             // the file still fits in what is left of the file budget

  std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace web
