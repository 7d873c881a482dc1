#include "server/files/byte_ranges.h"

#include "text/ascii.h"

namespace web {
namespace {

/// A decimal number, optionally preceded by "+", that fits a signed 64-bit integer.
bool parseNumber(std::string_view s, std::int64_t& out) {
  if (s.starts_with('+')) s.remove_prefix(1);
  return text::parseDecimal(s, out);
}

/// Adds `n` to `total`; false, leaving `total` as it was, when the sum does not fit.
bool addChecked(std::int64_t& total, std::int64_t n) { return !__builtin_add_overflow(total, n, &total); }

}  // namespace

RangeOutcome parseRanges(std::string_view value, std::int64_t size, std::vector<ByteRange>& out) {
  if (!value.starts_with("bytes=")) return RangeOutcome::invalid;
  value.remove_prefix(6);
  bool dropped = false;
  while (!value.empty()) {
    std::size_t comma = value.find(',');
    std::string_view element = text::trimBlanks(value.substr(0, comma));
    value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    if (element.empty()) continue;
    std::size_t dash = element.find('-');
    if (dash == std::string_view::npos) return RangeOutcome::invalid;
    std::string_view first = text::trimBlanks(element.substr(0, dash));
    std::string_view last = text::trimBlanks(element.substr(dash + 1));
    ByteRange r;
    if (first.empty()) {
      // A suffix range: the last n bytes.
      std::int64_t n;
      if (!parseNumber(last, n)) return RangeOutcome::invalid;
      if (n > size) n = size;
      if (n == 0) {
        dropped = true;
        continue;
      }
      r = {size - n, n};
    } else {
      std::int64_t start;
      if (!parseNumber(first, start)) return RangeOutcome::invalid;
      if (start >= size) {
        // Does not overlap; its last byte is not examined.
        dropped = true;
        continue;
      }
      std::int64_t end = size - 1;
      if (!last.empty()) {
        if (!parseNumber(last, end) || end < start) return RangeOutcome::invalid;
        if (end >= size) end = size - 1;
      }
      r = {start, end - start + 1};  // at most size, since 0 <= start <= end < size
    }
    out.push_back(r);
  }
  if (out.empty()) return dropped && size > 0 ? RangeOutcome::noOverlap : RangeOutcome::wholeFile;
  // Ranges that ask for more bytes than the file has are answered with the whole file. Each
  // length is at most the size, and the total stays at most the size, so the subtraction
  // cannot overflow where a sum of two lengths of a file of 2^62 bytes or more would.
  std::int64_t total = 0;
  for (const ByteRange& r : out) {
    if (r.length > size - total) return RangeOutcome::wholeFile;
    total += r.length;
  }
  return RangeOutcome::ranges;
}

RangePlan planRanges(std::string_view range, std::int64_t size, std::string_view type) {
  RangePlan plan;
  plan.length = size;
  if (range.empty()) return plan;
  plan.outcome = parseRanges(range, size, plan.ranges);
  if (plan.outcome != RangeOutcome::ranges) {
    plan.ranges.clear();
    return plan;
  }
  if (plan.ranges.size() == 1) {
    plan.length = plan.ranges[0].length;
    return plan;
  }
  // The heads' lengths depend on the boundary's length only, not on its digits.
  const std::string boundary(kBoundaryLength, '0');
  std::int64_t length = static_cast<std::int64_t>(closeDelimiter(boundary).size());
  for (std::size_t i = 0; i < plan.ranges.size(); ++i) {
    const ByteRange& r = plan.ranges[i];
    // The ranges add up to at most the size, but with the part heads a body for a file near
    // 2^63 bytes may not have a length that fits: then the whole file goes out instead.
    if (!addChecked(length, static_cast<std::int64_t>(partHead(i, boundary, r, size, type).size())) ||
        !addChecked(length, r.length)) {
      plan.outcome = RangeOutcome::wholeFile;
      plan.ranges.clear();
      plan.length = size;
      return plan;
    }
  }
  plan.length = length;
  return plan;
}

std::string contentRange(const ByteRange& r, std::int64_t size) {
  return "bytes " + std::to_string(r.start) + "-" + std::to_string(r.start + r.length - 1) + "/" +
         std::to_string(size);
}

std::string partHead(std::size_t index, std::string_view boundary, const ByteRange& r, std::int64_t size,
                     std::string_view type) {
  std::string out = index == 0 ? "--" : "\r\n--";
  out += boundary;
  out += "\r\nContent-Range: " + contentRange(r, size) + "\r\nContent-Type: ";
  out += type;
  out += "\r\n\r\n";
  return out;
}

std::string closeDelimiter(std::string_view boundary) { return "\r\n--" + std::string(boundary) + "--\r\n"; }

}  // namespace web
