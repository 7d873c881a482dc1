#pragma once
// Byte ranges of a file answer (RFC 9110 14): the Range value read against the file's size, and
// the plan of the body that answers it, with its length computed before a byte is sent.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

/// Parses a Range value (RFC 9110 14.1.2) against a representation of `size` bytes, appending
/// the ranges to `out` in their order. Ranges whose lengths add up to more than the size give
/// wholeFile; so does an empty file.
RangeOutcome parseRanges(std::string_view value, std::int64_t size, std::vector<ByteRange>& out);

/// Digits of the boundary of a multipart/byteranges body.
inline constexpr std::size_t kBoundaryLength = 60;

/// What a file answer sends for a Range value.
struct RangePlan {
  RangeOutcome outcome = RangeOutcome::wholeFile;
  /// The parts of the body: one range, or several as parts of a multipart body.
  std::vector<ByteRange> ranges;
  /// Content-Length of the body (ranges and wholeFile): the file size, the one range's length,
  /// or the multipart body's length with a boundary of kBoundaryLength digits.
  std::int64_t length = 0;
};

/// Plans the answer to `range` (empty: no Range counts) for a file of `size` bytes whose media
/// type is `type`. Where the multipart body's length does not fit a signed 64-bit integer, the
/// plan is the whole file: a length is never sent that the body does not have.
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
