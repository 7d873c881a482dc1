/*
 * Renders times, durations and quoted messages by appending to the caller's string, so one line
 * can be built in a single buffer. Times go through a per-thread cache of the formatted second,
 * and only the fraction is worked out on each call. Message quoting decodes UTF-8 one code point
 * at a time, then uses the table of unprintable ranges to choose between copying and escaping.
 */
#include "logging/text_forms.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <iterator>

namespace logging {
namespace {

// Both ends belong to the range. The table must be sorted and free of overlaps, since isPrintable
// does a binary search on it.
struct Range {
  char32_t first, last;
};
constexpr Range kUnprintable[] = {
#include "logging/unprintable_table.inc"
};

// Collects digits from the lowest up, then appends them in reverse. `width` is a minimum, filled
// with leading zeros: 7 at width 3 gives "007". The buffer has room for the 20 digits of the
// largest 64-bit value.
void appendDigits(std::string& out, std::uint64_t v, int width) {
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += buf[--n];
}

// Appends whole.frac where frac has `digits` digits, trailing zeros (and a bare point) removed.
void appendFixed(std::string& out, std::uint64_t whole, std::uint64_t frac, int digits) {
  appendDigits(out, whole, 1);
  // The loop below would never end on zero.
  if (frac == 0) return;
  while (frac % 10 == 0) {
    frac /= 10;
    --digits;
  }
  out += '.';
  // The reduced digit count keeps the zeros after the point: 3451 with six digits gives ".003451",
  // while 500 with three becomes 5 with one, ".5".
  appendDigits(out, frac, digits);
}

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, std::uint32_t v, int digits) {
  for (int i = digits - 1; i >= 0; --i) out += kHex[(v >> (4 * i)) & 0xF];
}

// The whole-second part of the time text ("2024-05-01T09:30:12") and its zone suffix ("Z",
// "+02:00") for one second, kept per thread: localtime_r takes a process-wide lock, which every
// log line would otherwise contend for. The key includes the zone offset that tzset last set,
// so a change of zone is seen at once. The texts sit in fixed buffers: the cache never allocates.
struct SecondText {
  // A start value that no clock reading in nanoseconds can reach, so a thread's first call always
  // fills the cache.
  std::int64_t second = INT64_MIN;
  long zone = 0;
  char prefix[24];
  char suffix[8];
  std::size_t prefixLength = 0, suffixLength = 0;
};

// Writes `v` as exactly `width` decimal digits at `at`; returns the end.
char* putDigits(char* at, unsigned v, int width) {
  for (int i = width - 1; i >= 0; --i, v /= 10) at[i] = static_cast<char>('0' + v % 10);
  return at + width;
}

// The result refers to this thread's cache and is overwritten when a call brings another second or
// zone, so callers copy from it at once.
const SecondText& secondText(std::int64_t secs) {
  thread_local SecondText cache;
  if (cache.second == secs && cache.zone == ::timezone) return cache;
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  localtime_r(&tt, &tm);
  cache.second = secs;
  cache.zone = ::timezone;
  char* p = cache.prefix;
  p = putDigits(p, static_cast<unsigned>(tm.tm_year + 1900), 4);
  *p++ = '-';
  p = putDigits(p, static_cast<unsigned>(tm.tm_mon + 1), 2);
  *p++ = '-';
  p = putDigits(p, static_cast<unsigned>(tm.tm_mday), 2);
  *p++ = 'T';
  p = putDigits(p, static_cast<unsigned>(tm.tm_hour), 2);
  *p++ = ':';
  p = putDigits(p, static_cast<unsigned>(tm.tm_min), 2);
  *p++ = ':';
  p = putDigits(p, static_cast<unsigned>(tm.tm_sec), 2);
  cache.prefixLength = static_cast<std::size_t>(p - cache.prefix);
  char* z = cache.suffix;
  long off = tm.tm_gmtoff;
  if (off == 0) {
    *z++ = 'Z';
  } else {
    *z++ = off < 0 ? '-' : '+';
    // The sign is already written, and putDigits needs a value that is not negative. An offset of
    // 19800 seconds becomes 330 minutes, then "+05:30".
    if (off < 0) off = -off;
    off /= 60;
    z = putDigits(z, static_cast<unsigned>(off / 60), 2);
    *z++ = ':';
    z = putDigits(z, static_cast<unsigned>(off % 60), 2);
  }
  cache.suffixLength = static_cast<std::size_t>(z - cache.suffix);
  return cache;
}

}  // namespace

void appendTimeText(std::string& out, std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t frac = ns % 1'000'000'000;
  // Division rounds toward zero, so times before 1970 leave a negative fraction. Borrowing a
  // second repairs it: -1 ns becomes second -1 with fraction 999999999.
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  const SecondText& whole = secondText(secs);
  out.append(whole.prefix, whole.prefixLength);
  if (frac != 0) {
    int digits = 9;
    while (frac % 10 == 0) {
      frac /= 10;
      --digits;
    }
    out += '.';
    appendDigits(out, static_cast<std::uint64_t>(frac), digits);
  }
  out.append(whole.suffix, whole.suffixLength);
}

void appendDurationText(std::string& out, std::chrono::nanoseconds d) {
  std::int64_t n = d.count();
  if (n == 0) {
    out += "0s";
    return;
  }
  std::uint64_t u;
  if (n < 0) {
    out += '-';
    u = static_cast<std::uint64_t>(-(n + 1)) + 1;  // no overflow at the minimum
  } else {
    u = static_cast<std::uint64_t>(n);
  }
  // The largest unit that gives a whole part of at least one is chosen below a second; from there
  // on the text is built from hours, minutes and seconds.
  if (u < 1'000) {
    appendDigits(out, u, 1);
    out += "ns";
  } else if (u < 1'000'000) {
    appendFixed(out, u / 1'000, u % 1'000, 3);
    out += "\xc2\xb5s";  // U+00B5 MICRO SIGN
  } else if (u < 1'000'000'000) {
    appendFixed(out, u / 1'000'000, u % 1'000'000, 6);
    out += "ms";
  } else {
    std::uint64_t secs = u / 1'000'000'000, frac = u % 1'000'000'000;
    std::uint64_t hours = secs / 3600, mins = secs / 60 % 60;
    if (hours > 0) {
      appendDigits(out, hours, 1);
      out += 'h';
    }
    // Tests the total seconds, not `mins`, so that a zero minute still shows after hours: 3600 s
    // gives "1h0m0s", and 62.5 s gives "1m2.5s".
    if (secs >= 60) {
      appendDigits(out, mins, 1);
      out += 'm';
    }
    appendFixed(out, secs % 60, frac, 9);
    out += 's';
  }
}

bool isPrintable(char32_t cp) {
  const Range* end = std::end(kUnprintable);
  // Finds the first range that starts after `cp`; the one before it is the only range that could
  // contain `cp`.
  const Range* it = std::upper_bound(std::begin(kUnprintable), end, cp,
                                     [](char32_t c, const Range& r) { return c < r.first; });
  if (it == std::begin(kUnprintable)) return true;
  --it;
  return cp > it->last;
}

// `cp` may hold a partial value when the result is 0, so callers must check the length before
// using it.
std::size_t decodeUtf8(std::string_view s, char32_t& cp) {
  if (s.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  char32_t min;
  // C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF, so neither is
  // accepted as a first byte.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // `min` rejects overlong forms: E0 80 80 decodes to 0, below 0x800. E2 82 AC gives 0x20AC and
  // passes.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void appendQuotedMessage(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    char32_t cp;
    std::size_t len = decodeUtf8(text, cp);
    if (len == 0) {
      // Only one byte is consumed, so decoding resumes at the very next one: byte E2 followed by
      // "(" gives \xe2 and then a plain "(".
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[0]), 2);
      text.remove_prefix(1);
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        // Control characters without a short form above end here, such as 0x1B, written as \x1b.
        if (cp < 0x20 || cp == 0x7F) {
          out += "\\x";
          appendHex(out, cp, 2);
        } else if (isPrintable(cp)) {
          out.append(text.data(), len);
        } else if (cp <= 0xFFFF) {
          out += "\\u";
          appendHex(out, cp, 4);
        } else {
          out += "\\U";
          appendHex(out, cp, 8);
        }
    }
    text.remove_prefix(len);
  }
  out += '"';
}

}  // namespace logging
