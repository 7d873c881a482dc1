// The plan of a range answer on files too large to make: every total is checked before it is
// added, and a total that does not fit gives the whole file, never a wrong length.

#include "server/files/byte_ranges.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

using web::RangeOutcome;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();  // 2^63 - 1
constexpr std::int64_t k2p62 = std::int64_t{1} << 62;
constexpr std::string_view kType = "application/octet-stream";

/// The ranges that the plan's reader gives.
std::vector<web::ByteRange> partsOf(const web::RangePlan& plan) {
  std::vector<web::ByteRange> out;
  web::RangeReader reader = plan.ranges;
  for (web::ByteRange r; reader.nextRange(r);) out.push_back(r);
  return out;
}

/// The length of the body that the plan's parts make, summed exactly.
__int128 bodyLength(const web::RangePlan& plan, std::int64_t size) {
  std::vector<web::ByteRange> parts = partsOf(plan);
  if (parts.size() <= 1) return parts.empty() ? size : parts[0].length;
  const std::string boundary(web::kBoundaryLength, 'f');
  __int128 total = web::closeDelimiter(boundary).size();
  for (std::size_t i = 0; i < parts.size(); ++i)
    total += web::partHead(i, boundary, parts[i], size, kType).size() + parts[i].length;
  return total;
}

struct Case {
  std::string range;
  std::int64_t size;
  RangeOutcome outcome;
  std::size_t parts;
};

TEST(RangePlan, HugeFiles) {
  const Case cases[] = {
      // Two ranges of nearly 2^63 bytes each: their sum does not fit.
      {"bytes=8-,8-", kMax, RangeOutcome::wholeFile, 0},
      {"bytes=0-,0-", k2p62, RangeOutcome::wholeFile, 0},
      {"bytes=-4611686018427387904,-4611686018427387904", k2p62 + 1, RangeOutcome::wholeFile, 0},
      // The ranges add up to the size exactly, but the part heads make the body too long.
      {"bytes=0-9223372036854775805,-1", kMax, RangeOutcome::wholeFile, 0},
      {"bytes=0-9223372036854775805,-1", kMax - 200, RangeOutcome::wholeFile, 0},
      // Room for the heads: the parts go out as asked.
      {"bytes=0-4611686018427387903,-1", kMax, RangeOutcome::ranges, 2},
      {"bytes=0-0,-1,9223372036854775800-", kMax, RangeOutcome::ranges, 3},
      // One range needs no head, whatever its length.
      {"bytes=0-", kMax, RangeOutcome::ranges, 1},
      {"bytes=0-9223372036854775807", kMax, RangeOutcome::ranges, 1},
      {"bytes=-9223372036854775807", kMax, RangeOutcome::ranges, 1},
      {"bytes=9223372036854775806-", kMax, RangeOutcome::ranges, 1},
      {"bytes=9223372036854775807-", kMax, RangeOutcome::noOverlap, 0},
      // Each number must fit a signed 64-bit integer.
      {"bytes=0-9223372036854775808", kMax, RangeOutcome::invalid, 0},
      {"bytes=9223372036854775808-", kMax, RangeOutcome::invalid, 0},
      {"bytes=-9223372036854775808", kMax, RangeOutcome::invalid, 0},
      {"bytes=+9223372036854775807-", kMax, RangeOutcome::noOverlap, 0},
      {"bytes=0-18446744073709551616", kMax, RangeOutcome::invalid, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range + " on " + std::to_string(c.size) + " bytes");
    web::RangePlan plan = web::planRanges(c.range, c.size, kType);
    EXPECT_EQ(plan.outcome, c.outcome);
    const std::vector<web::ByteRange> parts = partsOf(plan);
    ASSERT_EQ(parts.size(), c.parts);
    EXPECT_EQ(plan.count, c.parts);
    if (c.outcome != RangeOutcome::ranges && c.outcome != RangeOutcome::wholeFile) continue;
    if (!parts.empty()) {
      EXPECT_EQ(plan.first.start, parts[0].start);
      EXPECT_EQ(plan.first.length, parts[0].length);
    }
    for (const web::ByteRange& r : parts) {
      EXPECT_GE(r.start, 0);
      EXPECT_GT(r.length, 0);
      EXPECT_LE(r.length, c.size - r.start);
    }
    EXPECT_EQ(plan.length, bodyLength(plan, c.size));
  }
}

TEST(RangePlan, LengthIsTheBodyThePartsMake) {
  for (std::string range : {"bytes=0-0,2-2,1-3", "bytes=-1,5-", "bytes=1-2,,5-", "bytes=0-0"}) {
    SCOPED_TRACE(range);
    web::RangePlan plan = web::planRanges(range, 10, kType);
    EXPECT_EQ(plan.outcome, RangeOutcome::ranges);
    EXPECT_EQ(plan.length, bodyLength(plan, 10));
  }
  web::RangePlan none = web::planRanges("", 10, kType);
  EXPECT_EQ(none.outcome, RangeOutcome::wholeFile);
  EXPECT_EQ(none.length, 10);
}

}  // namespace
