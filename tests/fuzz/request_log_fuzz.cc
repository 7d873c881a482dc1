// Fuzzes the request log line: fuzzed request values, error text and numbers go through the
// line's layout, and an independent reader checks what came out. The line must be exactly one
// JSON object and a newline: the thirteen members in order, each text a well-formed JSON string
// with no raw control character, quote or backslash; the request values read back byte for
// byte (bytes of 0x80 and above written as they came); the error reads back as its text with
// each byte of invalid UTF-8 as U+FFFD, and holds no raw "<", ">", "&", U+2028 or U+2029.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "request_log/request_log_line.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// Takes bytes off the front of the input.
struct Input {
  const std::uint8_t* p;
  std::size_t n;
  std::uint64_t number(int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes && n > 0; ++i, ++p, --n) v = v << 8 | *p;
    return v;
  }
  // A length byte, then up to that many bytes.
  std::string_view text() {
    std::size_t len = number(1);
    if (len > n) len = n;
    std::string_view s(reinterpret_cast<const char*>(p), len);
    p += len;
    n -= len;
    return s;
  }
  std::string_view rest() {
    std::string_view s(reinterpret_cast<const char*>(p), n);
    n = 0;
    return s;
  }
};

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The length of the well-formed UTF-8 sequence at the start of `s` (Unicode's table of
// well-formed byte sequences), or 0.
std::size_t wellFormed(std::string_view s) {
  auto b = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0x100u; };
  auto in = [](unsigned v, unsigned lo, unsigned hi) { return v >= lo && v <= hi; };
  unsigned c = b(0);
  if (c < 0x80) return 1;
  if (in(c, 0xC2, 0xDF)) return in(b(1), 0x80, 0xBF) ? 2 : 0;
  unsigned lo = 0x80, hi = 0xBF;
  if (c == 0xE0) lo = 0xA0;
  if (c == 0xED) hi = 0x9F;
  if (in(c, 0xE0, 0xEF)) return in(b(1), lo, hi) && in(b(2), 0x80, 0xBF) ? 3 : 0;
  if (c == 0xF0) lo = 0x90;
  if (c == 0xF4) hi = 0x8F;
  if (in(c, 0xF0, 0xF4)) return in(b(1), lo, hi) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF) ? 4 : 0;
  return 0;
}

// The error text as the line must carry it, decoded: invalid bytes as U+FFFD.
std::string expectedError(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    std::size_t n = wellFormed(s);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      n = 1;
    } else {
      out.append(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // the line writes lower-case hex only
}

// Reads the line from the front.
class Reader {
 public:
  explicit Reader(std::string_view line) : s_(line) {}

  void literal(std::string_view want) {
    require(s_.substr(0, want.size()) == want);
    s_.remove_prefix(want.size());
  }

  // A JSON string (after its opening quote, up to and past its closing one), decoded. `raw`
  // gets the bytes between the quotes as written.
  std::string string(std::string_view& raw) {
    std::string out;
    const char* start = s_.data();
    for (;;) {
      require(!s_.empty());
      auto c = static_cast<unsigned char>(s_[0]);
      s_.remove_prefix(1);
      if (c == '"') break;
      require(c >= 0x20);  // no raw control character
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      require(!s_.empty());
      char e = s_[0];
      s_.remove_prefix(1);
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          require(s_.size() >= 4);
          std::uint32_t cp = 0;
          for (int i = 0; i < 4; ++i) {
            int h = hexValue(s_[i]);
            require(h >= 0);
            cp = cp << 4 | static_cast<std::uint32_t>(h);
          }
          s_.remove_prefix(4);
          // Short forms are used where they exist.
          require(cp != '\b' && cp != '\f' && cp != '\n' && cp != '\r' && cp != '\t' && cp != '"' && cp != '\\');
          require(cp < 0xD800 || cp > 0xDFFF);
          appendUtf8(out, cp);
          break;
        }
        default: require(false);
      }
    }
    raw = std::string_view(start, s_.data() - 1 - start);
    return out;
  }

  std::string_view digits() {
    std::size_t n = 0;
    while (n < s_.size() && s_[n] >= '0' && s_[n] <= '9') ++n;
    require(n > 0 && (n == 1 || s_[0] != '0'));
    std::string_view d = s_.substr(0, n);
    s_.remove_prefix(n);
    return d;
  }

  bool atEnd() const { return s_.empty(); }

 private:
  std::string_view s_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  Input in{bytes, size};
  logging::RequestLogRecord r;
  r.status = 100 + static_cast<int>(in.number(2) % 900);
  r.latency = std::chrono::nanoseconds(static_cast<std::int64_t>(in.number(8) >> 1));
  r.bytesIn = static_cast<std::int64_t>(in.number(8) >> 1);
  r.bytesOut = static_cast<std::int64_t>(in.number(8) >> 1);
  auto now = std::chrono::system_clock::time_point(std::chrono::seconds(in.number(4))) +
             std::chrono::nanoseconds(in.number(4) % 1000000000);
  r.id = in.text();
  r.remoteIp = in.text();
  r.host = in.text();
  r.method = in.text();
  r.uri = in.text();
  r.userAgent = in.text();
  r.error = in.rest();

  static const logging::RequestLogLayout layout;
  std::string line;
  layout.build(r, now, line);

  Reader rd(line);
  std::string_view raw;
  rd.literal("{\"time\":\"");
  rd.string(raw);
  require(!raw.empty() && raw.find('\\') == std::string_view::npos);
  const std::pair<std::string_view, std::string_view> requestValues[] = {
      {"id", r.id}, {"remote_ip", r.remoteIp}, {"host", r.host}, {"method", r.method}, {"uri", r.uri},
      {"user_agent", r.userAgent}};
  for (const auto& [name, value] : requestValues) {
    rd.literal(",\"");
    rd.literal(name);
    rd.literal("\":\"");
    require(rd.string(raw) == value);
  }
  rd.literal(",\"status\":");
  require(rd.digits() == std::to_string(r.status));
  rd.literal(",\"error\":\"");
  require(rd.string(raw) == expectedError(r.error));
  require(raw.find_first_of("<>&") == std::string_view::npos);
  require(raw.find("\xE2\x80\xA8") == std::string_view::npos && raw.find("\xE2\x80\xA9") == std::string_view::npos);
  rd.literal(",\"latency\":");
  require(rd.digits() == std::to_string(r.latency.count()));
  rd.literal(",\"latency_human\":\"");
  rd.string(raw);
  require(!raw.empty() && raw.find('\\') == std::string_view::npos);
  rd.literal(",\"bytes_in\":");
  require(rd.digits() == std::to_string(r.bytesIn));
  rd.literal(",\"bytes_out\":");
  require(rd.digits() == std::to_string(r.bytesOut));
  rd.literal("}\n");
  require(rd.atEnd());
  return 0;
}
