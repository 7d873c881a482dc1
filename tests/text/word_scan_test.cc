// The eight-byte tests against a byte-by-byte reading of the same word: every byte value at
// every place, among neighbours that are below, equal to or far above the byte looked for.

#include <array>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "text/word_scan.h"

namespace {

std::uint64_t wordOf(const std::array<unsigned char, 8>& bytes) {
  return text::loadWord(reinterpret_cast<const char*>(bytes.data()));
}

TEST(WordScan, AgreesWithEachByte) {
  const unsigned char fillers[] = {0x00, 0x1f, 0x20, 0x21, 0x7f, 0x80, 0xff};
  const unsigned char limits[] = {1, 0x20, 0x21, 0x80};
  const unsigned char wanted[] = {0x00, '\r', '\n', '"', '\\', 0x7f, 0xff};
  for (unsigned char filler : fillers) {
    for (int place = 0; place < 8; ++place) {
      for (int b = 0; b < 256; ++b) {
        std::array<unsigned char, 8> bytes;
        bytes.fill(filler);
        bytes[static_cast<std::size_t>(place)] = static_cast<unsigned char>(b);
        const std::uint64_t w = wordOf(bytes);
        for (unsigned char n : limits) {
          bool below = false;
          for (unsigned char c : bytes) below = below || c < n;
          ASSERT_EQ(text::bytesBelow(w, n) != 0, below) << "filler " << int(filler) << " byte " << b << " n " << int(n);
        }
        for (unsigned char c : wanted) {
          bool equal = false;
          for (unsigned char x : bytes) equal = equal || x == c;
          ASSERT_EQ(text::bytesEqual(w, c) != 0, equal) << "filler " << int(filler) << " byte " << b << " c " << int(c);
        }
      }
    }
  }
}

}  // namespace
