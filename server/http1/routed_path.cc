#include "server/http1/routed_path.h"

#include <array>

#include "text/ascii.h"
#include "text/percent.h"

namespace web {
namespace {

// Bytes that the standard path encoding leaves as they are.
constexpr std::array<bool, 256> kKept = [] {
  std::array<bool, 256> t{};
  for (std::size_t c = 0; c < t.size(); ++c)
    t[c] = text::isAlpha(static_cast<unsigned char>(c)) || text::isDigit(static_cast<unsigned char>(c));
  for (char c : std::string_view("-_.~$&+,/:;=@")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

}  // namespace

bool isStandardEncoding(std::string_view sent) {
  for (std::size_t i = 0; i < sent.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(sent[i]);
    if (c != '%') {
      if (!kKept[c]) return false;  // the encoder would have escaped it
      continue;
    }
    if (i + 2 >= sent.size()) return false;
    char h = sent[i + 1], l = sent[i + 2];
    // Upper-case digits only, and only for a byte that the encoder escapes.
    if ((h >= 'a' && h <= 'f') || (l >= 'a' && l <= 'f')) return false;
    int hi = text::hexDigitValue(h), lo = text::hexDigitValue(l);
    if (hi < 0 || lo < 0 || kKept[static_cast<std::size_t>(hi * 16 + lo)]) return false;
    i += 2;
  }
  return true;
}

bool setRequestPaths(std::string_view sent, std::string& storage, std::string_view& path,
                     std::string_view& rawPath) {
  rawPath = isStandardEncoding(sent) ? std::string_view() : sent;
  if (sent.find('%') == std::string_view::npos) {
    path = sent;
    return true;
  }
  storage.clear();
  if (!text::percentDecode(sent, storage, false)) return false;
  path = storage;
  return true;
}

}  // namespace web
