#include "request_log/request_log_line.h"

#include <charconv>

#include "logging/text_forms.h"
#include "text/json_text.h"

namespace logging {
namespace {

struct Member {
  std::string_view name;
  bool quoted;  // a text value between double quotes, else a bare number
};

constexpr std::array<Member, 13> kMembers = {{
    {"time", true},
    {"id", true},
    {"remote_ip", true},
    {"host", true},
    {"method", true},
    {"uri", true},
    {"user_agent", true},
    {"status", false},
    {"error", true},
    {"latency", false},
    {"latency_human", true},
    {"bytes_in", false},
    {"bytes_out", false},
}};

// Room for the values that are not escaped texts: the time text (35 bytes with nine fraction
// digits and an offset), four decimal numbers of at most 20 bytes, and a duration text.
constexpr std::size_t kPlainValuesRoom = 48 + 4 * 20 + 32;
// An escaped byte takes at most six ("\u001f", and "\ufffd" for a byte of bad UTF-8).
constexpr std::size_t kEscapeGrowth = 6;

void appendNumber(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

RequestLogLayout::RequestLogLayout() {
  fragments_[0] = "{";
  for (std::size_t i = 0; i < kMembers.size(); ++i) {
    std::string& f = fragments_[i];
    if (i > 0) {
      if (kMembers[i - 1].quoted) f += '"';
      f += ',';
    }
    f.append("\"").append(kMembers[i].name).append("\":");
    if (kMembers[i].quoted) f += '"';
  }
  if (kMembers.back().quoted) fragments_.back() += '"';
  fragments_.back() += "}\n";
  for (const auto& f : fragments_) fixedSize_ += f.size();
}

void RequestLogLayout::build(const RequestLogRecord& r, std::chrono::system_clock::time_point now,
                             std::string& out) const {
  // Members 2 to 7, the values taken from the request.
  const std::string_view requestValues[] = {r.id, r.remoteIp, r.host, r.method, r.uri, r.userAgent};
  std::size_t escaped = r.error.size();
  for (std::string_view v : requestValues) escaped += v.size();
  out.clear();
  out.reserve(fixedSize_ + kPlainValuesRoom + kEscapeGrowth * escaped);
  out += fragments_[0];
  appendTimeText(out, now);
  for (std::size_t i = 0; i < std::size(requestValues); ++i) {
    out += fragments_[i + 1];
    appendRequestValue(out, requestValues[i]);
  }
  out += fragments_[7];
  appendNumber(out, r.status);
  out += fragments_[8];
  text::appendJsonHtmlSafe(out, r.error);
  out += fragments_[9];
  appendNumber(out, r.latency.count());
  out += fragments_[10];
  appendDurationText(out, r.latency);
  out += fragments_[11];
  appendNumber(out, r.bytesIn);
  out += fragments_[12];
  appendNumber(out, r.bytesOut);
  out += fragments_[13];
}

void appendRequestValue(std::string& out, std::string_view value) {
  // Bytes that stay as they are go out in runs; `run` is where the current one began.
  std::size_t run = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto c = static_cast<unsigned char>(value[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(value.data() + run, i - run);
    text::appendJsonEscape(out, c);
    run = i + 1;
  }
  out.append(value.data() + run, value.size() - run);
}

}  // namespace logging
