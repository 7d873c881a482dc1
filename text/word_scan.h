#pragma once
// Byte tests over eight bytes at a time (a 64-bit word), for the scans of short texts on every
// request: one test tells whether any of the eight bytes is of interest.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace text {

inline constexpr std::uint64_t kEachByte = 0x0101010101010101;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080;

/// The eight bytes at `p`, in memory order whatever the machine's byte order.
inline std::uint64_t loadWord(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

/// Non-zero exactly when some byte of `w` is below `n` (n <= 0x80): a byte below n borrows
/// into its high bit, which ~w keeps only where the byte itself was below 0x80. A borrow only
/// ever marks bytes above a byte that is below n, so the answer for the whole word is exact.
constexpr std::uint64_t bytesBelow(std::uint64_t w, unsigned char n) { return (w - kEachByte * n) & ~w & kHighBits; }

/// Non-zero exactly when some byte of `w` equals `c`.
constexpr std::uint64_t bytesEqual(std::uint64_t w, unsigned char c) { return bytesBelow(w ^ (kEachByte * c), 1); }

/// True when every byte of `s` passes `byteOk`, looked at eight bytes at a time: `suspect(word)`
/// is non-zero for every word that may hold a byte that fails, and only such words, and the
/// tail shorter than a word, are tested byte by byte.
template <typename Suspect, typename ByteOk>
bool allBytesPass(std::string_view s, Suspect suspect, ByteOk byteOk) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    if (suspect(loadWord(s.data() + i)) == 0) continue;
    for (std::size_t j = i; j < i + 8; ++j)
      if (!byteOk(static_cast<unsigned char>(s[j]))) return false;
  }
  for (; i < s.size(); ++i)
    if (!byteOk(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

}  // namespace text
