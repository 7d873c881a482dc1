#include "logging/text_forms.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <iterator>

#include "text/ascii.h"

namespace logging {
namespace {

// Writes `v` as exactly `width` decimal digits at `at`; returns the end.
char* putDigits(char* at, unsigned v, int width) {
  for (int i = width - 1; i >= 0; --i, v /= 10) at[i] = static_cast<char>('0' + v % 10);
  return at + width;
}

// Writes "." and the `digits` digits of the fraction `frac` (below 10^digits), trailing zeros
// removed; nothing for a zero fraction.
char* putFraction(char* at, std::uint64_t frac, int digits) {
  if (frac == 0) return at;
  while (frac % 10 == 0) {
    frac /= 10;
    --digits;
  }
  *at++ = '.';
  return putDigits(at, static_cast<unsigned>(frac), digits);
}

// Writes whole.frac where frac has `digits` digits, trailing zeros (and a bare point) removed.
char* putFixed(char* at, std::uint64_t whole, std::uint64_t frac, int digits) {
  return putFraction(text::putDecimal(at, whole), frac, digits);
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

char* putTimeText(char* at, std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t frac = ns % 1'000'000'000;
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  const SecondText& whole = secondText(secs);
  std::memcpy(at, whole.prefix, whole.prefixLength);
  at += whole.prefixLength;
  at = putFraction(at, static_cast<std::uint64_t>(frac), 9);
  std::memcpy(at, whole.suffix, whole.suffixLength);
  return at + whole.suffixLength;
}

void appendTimeText(std::string& out, std::chrono::system_clock::time_point t) {
  char text[kTimeTextMax];
  out.append(text, putTimeText(text, t));
}

char* putDurationText(char* at, std::chrono::nanoseconds d) {
  std::int64_t n = d.count();
  if (n == 0) return text::putLiteral(at, "0s");
  std::uint64_t u;
  if (n < 0) {
    *at++ = '-';
    u = static_cast<std::uint64_t>(-(n + 1)) + 1;  // no overflow at the minimum
  } else {
    u = static_cast<std::uint64_t>(n);
  }
  if (u < 1'000) return text::putLiteral(text::putDecimal(at, u), "ns");
  if (u < 1'000'000) return text::putLiteral(putFixed(at, u / 1'000, u % 1'000, 3), "\xc2\xb5s");  // U+00B5 MICRO SIGN
  if (u < 1'000'000'000) return text::putLiteral(putFixed(at, u / 1'000'000, u % 1'000'000, 6), "ms");
  std::uint64_t secs = u / 1'000'000'000, frac = u % 1'000'000'000;
  std::uint64_t hours = secs / 3600, mins = secs / 60 % 60;
  if (hours > 0) {
    at = text::putDecimal(at, hours);
    *at++ = 'h';
  }
  if (secs >= 60) {
    at = text::putDecimal(at, mins);
    *at++ = 'm';
  }
  at = putFixed(at, secs % 60, frac, 9);
  *at++ = 's';
  return at;
}

void appendDurationText(std::string& out, std::chrono::nanoseconds d) {
  char text[kDurationTextMax];
  out.append(text, putDurationText(text, d));
}

}  // namespace logging
