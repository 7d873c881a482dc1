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

RangeReader::Step RangeReader::next(ByteRange& out) {
  for (;;) {
    if (rest_.empty()) return Step::end;
    std::size_t comma = rest_.find(',');
    std::string_view element = text::trimBlanks(rest_.substr(0, comma));
    rest_ = comma == std::string_view::npos ? std::string_view{} : rest_.substr(comma + 1);
    if (element.empty()) continue;
    std::size_t dash = element.find('-');
    if (dash == std::string_view::npos) return Step::invalid;
    std::string_view first = text::trimBlanks(element.substr(0, dash));
    std::string_view last = text::trimBlanks(element.substr(dash + 1));
    if (first.empty()) {
      // A suffix range: the last n bytes.
      std::int64_t n;
      if (!parseNumber(last, n)) return Step::invalid;
      if (n > size_) n = size_;
      if (n == 0) return Step::dropped;
      out = {size_ - n, n};
      return Step::range;
    }
    std::int64_t start;
    if (!parseNumber(first, start)) return Step::invalid;
    // Does not overlap; its last byte is not examined.
    if (start >= size_) return Step::dropped;
    std::int64_t end = size_ - 1;
    if (!last.empty()) {
      if (!parseNumber(last, end) || end < start) return Step::invalid;
      if (end >= size_) end = size_ - 1;
    }
    out = {start, end - start + 1};  // at most the size, since 0 <= start <= end < size
    return Step::range;
  }
}

bool RangeReader::nextRange(ByteRange& out) {
  for (;;) {
    switch (next(out)) {
      case Step::range: return true;
      case Step::dropped: continue;
      case Step::invalid:
      case Step::end: return false;
    }
  }
}

RangePlan planRanges(std::string_view range, std::int64_t size, std::string_view type) {
  RangePlan plan;
  plan.length = size;
  if (range.empty()) return plan;
  if (!range.starts_with("bytes=")) {
    plan.outcome = RangeOutcome::invalid;
    return plan;
  }
  const RangeReader start(range.substr(6), size);
  // The heads' lengths depend on the boundary's length only, not on its digits.
  const std::string boundary(kBoundaryLength, '0');
  // Every element is read, since one that is not a range makes the whole value invalid. Each
  // length is at most the size and `total` stays at most the size, so `size - total` cannot
  // overflow where a sum of two lengths of a file of 2^62 bytes or more would. The multipart
  // body adds part heads to that, and may not fit even so.
  std::int64_t total = 0;
  std::int64_t body = static_cast<std::int64_t>(closeDelimiter(boundary).size());
  bool tooMany = false, bodyTooLong = false, dropped = false;
  RangeReader reader = start;
  for (ByteRange r;;) {
    RangeReader::Step step = reader.next(r);
    if (step == RangeReader::Step::end) break;
    if (step == RangeReader::Step::invalid) {
      RangePlan invalid;
      invalid.outcome = RangeOutcome::invalid;
      return invalid;
    }
    if (step == RangeReader::Step::dropped) {
      dropped = true;
      continue;
    }
    if (plan.count++ == 0) plan.first = r;
    if (tooMany) continue;
    if (r.length > size - total) {
      tooMany = true;
      continue;
    }
    total += r.length;
    bodyTooLong = bodyTooLong ||
                  !addChecked(body, static_cast<std::int64_t>(partHead(plan.count - 1, boundary, r, size, type).size())) ||
                  !addChecked(body, r.length);
  }
  if (plan.count == 0) {
    plan.outcome = dropped && size > 0 ? RangeOutcome::noOverlap : RangeOutcome::wholeFile;
    return plan;
  }
  // Ranges that ask for more bytes than the file has are answered with the whole file; so is
  // a multipart body whose length would not fit.
  if (tooMany || (plan.count > 1 && bodyTooLong)) {
    plan.count = 0;
    plan.first = {};
    return plan;
  }
  plan.outcome = RangeOutcome::ranges;
  plan.length = plan.count == 1 ? plan.first.length : body;
  plan.ranges = start;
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
