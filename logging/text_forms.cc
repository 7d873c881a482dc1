#include "logging/text_forms.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <iterator>

namespace logging {
namespace {

void appendDigits(std::string& out, std::uint64_t v, int width) {
  // Written backwards from the end of a buffer that holds the widest call (nine fraction
  // digits, twenty of a 64-bit number), then appended at once.
  char buf[24];
  char* at = buf + sizeof buf;
  do {
    *--at = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (buf + sizeof buf - at < width && at > buf) *--at = '0';
  out.append(at, static_cast<std::size_t>(buf + sizeof buf - at));
}

// Appends whole.frac where frac has `digits` digits, trailing zeros (and a bare point) removed.
void appendFixed(std::string& out, std::uint64_t whole, std::uint64_t frac, int digits) {
  appendDigits(out, whole, 1);
  if (frac == 0) return;
  while (frac % 10 == 0) {
    frac /= 10;
    --digits;
  }
  out += '.';
  appendDigits(out, frac, digits);
}

// The whole-second part of the time text ("2024-05-01T09:30:12") and its zone suffix ("Z",
// "+02:00") for one second, kept per thread: localtime_r takes a process-wide lock, which every
// log line would otherwise contend for. The key includes the zone offset that tzset last set,
// so a change of zone is seen at once. The texts sit in fixed buffers: the cache never allocates.
struct SecondText {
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
    if (secs >= 60) {
      appendDigits(out, mins, 1);
      out += 'm';
    }
    appendFixed(out, secs % 60, frac, 9);
    out += 's';
  }
}

}  // namespace logging
