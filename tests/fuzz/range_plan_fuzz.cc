// Fuzzes the Range parser together with the plan of the answer, for a fuzzed file size that
// reaches up to 2^63 - 1 bytes. Beyond memory errors and overflows (ASan, UBSan), it checks that
// every range lies inside the file, that the planned Content-Length is exactly the length of the
// body its parts make, that a total that does not fit a signed 64-bit integer gives the whole
// file, and that the outcome agrees with a reference that computes in 128 bits.
//
// Input: one byte that picks how the size is made, eight bytes for it, then the Range value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "server/files/byte_ranges.h"

namespace {

using web::ByteRange;
using web::RangeOutcome;
using Wide = __int128;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::string_view kType = "text/css; charset=utf-8";

void require(bool ok) {
  if (!ok) std::abort();
}

std::int64_t makeSize(std::uint8_t mode, std::uint64_t v) {
  switch (mode % 4) {
    case 0: return static_cast<std::int64_t>(v % 64);                       // small files
    case 1: return kMax - static_cast<std::int64_t>(v % 4096);              // the largest
    case 2: return (std::int64_t{1} << 62) + static_cast<std::int64_t>(v % 65536) - 32768;  // around 2^62
    default: return static_cast<std::int64_t>(v & static_cast<std::uint64_t>(kMax));
  }
}

std::string_view trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

/// A decimal number with an optional "+", computed in 128 bits; false when it is not one or
/// does not fit a signed 64-bit integer.
bool number(std::string_view s, Wide& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
    if (out > kMax) return false;
  }
  return true;
}

/// The outcome that the rules give, in 128-bit arithmetic.
RangeOutcome reference(std::string_view value, Wide size, std::vector<ByteRange>& out) {
  if (value.substr(0, 6) != "bytes=") return RangeOutcome::invalid;
  value.remove_prefix(6);
  bool dropped = false;
  std::size_t from = 0;
  for (;;) {
    std::size_t comma = value.find(',', from);
    std::string_view element = trim(value.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
    if (!element.empty()) {
      std::size_t dash = element.find('-');
      if (dash == std::string_view::npos) return RangeOutcome::invalid;
      std::string_view first = trim(element.substr(0, dash)), last = trim(element.substr(dash + 1));
      Wide a, b;
      if (first.empty()) {
        if (!number(last, b)) return RangeOutcome::invalid;
        Wide n = b < size ? b : size;
        if (n == 0) dropped = true;
        else out.push_back({static_cast<std::int64_t>(size - n), static_cast<std::int64_t>(n)});
      } else {
        if (!number(first, a)) return RangeOutcome::invalid;
        if (a >= size) {
          dropped = true;
        } else {
          Wide e = size - 1;
          if (!last.empty()) {
            if (!number(last, b) || b < a) return RangeOutcome::invalid;
            e = b < size ? b : size - 1;
          }
          out.push_back({static_cast<std::int64_t>(a), static_cast<std::int64_t>(e - a + 1)});
        }
      }
    }
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  if (out.empty()) return dropped && size > 0 ? RangeOutcome::noOverlap : RangeOutcome::wholeFile;
  Wide total = 0;
  for (const ByteRange& r : out) total += r.length;
  return total > size ? RangeOutcome::wholeFile : RangeOutcome::ranges;
}

bool sameRanges(const std::vector<ByteRange>& a, const std::vector<ByteRange>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].start != b[i].start || a[i].length != b[i].length) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  std::uint64_t v;
  std::memcpy(&v, data + 1, sizeof v);
  const std::int64_t fileSize = makeSize(data[0], v);
  const std::string_view value(reinterpret_cast<const char*>(data + 9), size - 9);

  const web::RangePlan plan = web::planRanges(value, fileSize, kType);
  std::vector<ByteRange> parts;
  web::RangeReader reader = plan.ranges;
  for (ByteRange r; reader.nextRange(r);) parts.push_back(r);

  std::vector<ByteRange> expected;
  // No Range value: the whole file.
  const RangeOutcome outcome = value.empty() ? RangeOutcome::wholeFile : reference(value, fileSize, expected);
  if (outcome != RangeOutcome::ranges) {
    require(plan.outcome == outcome && plan.count == 0 && parts.empty());
    if (outcome == RangeOutcome::wholeFile) require(plan.length == fileSize);
    if (outcome == RangeOutcome::noOverlap) require(fileSize > 0);
    return 0;
  }
  // Every range inside the file, never empty, and all of them together no longer than it.
  Wide sum = 0;
  for (const ByteRange& r : expected) {
    require(r.start >= 0 && r.length > 0 && r.length <= fileSize - r.start);
    sum += r.length;
  }
  require(sum <= fileSize);
  // The body the parts make, summed exactly.
  Wide body = expected.size() == 1 ? expected[0].length : 0;
  if (expected.size() > 1) {
    const std::string boundary(web::kBoundaryLength, 'a');
    body = web::closeDelimiter(boundary).size();
    for (std::size_t i = 0; i < expected.size(); ++i)
      body += web::partHead(i, boundary, expected[i], fileSize, kType).size() + expected[i].length;
  }
  if (body > kMax) {
    require(plan.outcome == RangeOutcome::wholeFile && plan.count == 0 && parts.empty() && plan.length == fileSize);
  } else {
    require(plan.outcome == RangeOutcome::ranges && plan.count == expected.size() && sameRanges(parts, expected) &&
            plan.first.start == expected[0].start && plan.first.length == expected[0].length && plan.length == body);
  }
  return 0;
}
