#pragma once
// Byte ranges of a file answer (RFC 9110 14): the Range value read against the file's size, and
// the plan of the body that answers it, with its length computed before a byte is sent.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace web {

/// `length` bytes from `start`; inside the file and never empty once parsed.
struct ByteRange {
  std::int64_t start = 0;
  std::int64_t length = 0;
};

enum class RangeOutcome {
  ranges,     ///< the body is the ranges
  wholeFile,  ///< the Range value is ignored: the whole file with 200
  invalid,    ///< 416 "invalid range"
  noOverlap,  ///< 416 "invalid range: failed to overlap"
};

/// Reads the elements of a Range value (RFC 9110 14.1.2) one at a time against a file of
/// `size` bytes. Nothing is stored: a value of many ranges costs no memory beyond its own
/// bytes, and its ranges are read again, in their order, while the body is sent.
class RangeReader {
 public:
  enum class Step {
    range,    ///< a range that overlaps the file
    dropped,  ///< an element that selects no byte of the file
    invalid,  ///< an element that is not a range
    end,      ///< no more elements
  };

  /// `elements` is the value after its "bytes=".
  RangeReader(std::string_view elements, std::int64_t size) : rest_(elements), size_(size) {}

  /// The next element; `out` is set for Step::range.
  Step next(ByteRange& out);
  /// The next range, skipping elements that select nothing; false at the end (or at an element
  /// that is not a range, which a plan of ranges never holds).
  bool nextRange(ByteRange& out);

 private:
  std::string_view rest_;
  std::int64_t size_;
};

/// Digits of the boundary of a multipart/byteranges body.
inline constexpr std::size_t kBoundaryLength = 60;

/// What a file answer sends for a Range value.
struct RangePlan {
  RangeOutcome outcome = RangeOutcome::wholeFile;
  /// Content-Length of the body (ranges and wholeFile): the file size, the one range's length,
  /// or the multipart body's length with a boundary of kBoundaryLength digits.
  std::int64_t length = 0;
  /// For ranges: how many there are (one range, or several as parts of a multipart body), the
  /// first of them, and a reader that gives them all in their order. It reads the Range value,
  /// which must outlive it.
  std::size_t count = 0;
  ByteRange first;
  RangeReader ranges{{}, 0};
};

/// Plans the answer to `range` (empty: no Range counts) for a file of `size` bytes whose media
/// type is `type`. Ranges whose lengths add up to more than the size give the whole file, and
/// so does a multipart body whose length does not fit a signed 64-bit integer: a length is
/// never sent that the body does not have.
RangePlan planRanges(std::string_view range, std::int64_t size, std::string_view type);

/// The Content-Range value "bytes first-last/size".
std::string contentRange(const ByteRange& r, std::int64_t size);

/// The delimiter and header block in front of part `index` of a multipart/byteranges body
/// (RFC 9110 14.6; RFC 2046 5.1.1).
std::string partHead(std::size_t index, std::string_view boundary, const ByteRange& r, std::int64_t size,
                     std::string_view type);

/// The close delimiter that ends a multipart/byteranges body.
std::string closeDelimiter(std::string_view boundary);

}  // namespace web
