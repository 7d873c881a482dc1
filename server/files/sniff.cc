/*
 * Derives a media type from the first bytes of some content, for use when its name does not settle
 * the type. One ordered run of tests goes from HTML and XML markers through document, image,
 * audio, video, font and archive signatures, and the first match is returned. Content that matches
 * none is split into binary or plain text by a scan for control bytes. No state is kept between
 * calls, and each result views a string literal, so it stays valid after the input is gone.
 */
#include "server/files/sniff.h"

#include <array>
#include <cstdint>

namespace web {
namespace {

using namespace std::string_view_literals;

bool isWhitespace(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::string_view skipWhitespace(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isWhitespace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

/// `marker` at the start of `s`, letters compared without regard to case, followed by a blank
/// or ">" (the tag-terminating byte).
bool htmlMarker(std::string_view s, std::string_view marker) {
  // The strict bound leaves at least one byte after the marker, which the terminator test below
  // reads.
  if (s.size() <= marker.size()) return false;
  for (std::size_t i = 0; i < marker.size(); ++i) {
    char c = s[i], m = marker[i];
    if (m >= 'A' && m <= 'Z') {
      // Adding 32 turns an ASCII capital into its small letter, so 'H' (72) also accepts 'h'
      // (104).
      if (c != m && c != m + 32) return false;
    } else if (c != m) {
      return false;
    }
  }
  char end = s[marker.size()];
  return end == ' ' || end == '>';
}

/// `pattern` at the start of `s`, where '?' in `mask` positions match any byte.
bool masked(std::string_view s, std::string_view pattern, std::string_view mask) {
  if (s.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (mask[i] != '?' && s[i] != pattern[i]) return false;
  return true;
}

/// "RIFF", four bytes of any value, then `tag`.
bool riff(std::string_view s, std::string_view tag) {
  return s.size() >= 8 + tag.size() && s.starts_with("RIFF") && s.substr(8, tag.size()) == tag;
}

std::uint32_t bigEndian32(std::string_view s) {
  // Needs at least four bytes. The cast to unsigned char stops a byte such as 0x80 from being
  // sign-extended and spilling ones over the higher bytes.
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// WHATWG MIME Sniffing 6.2.1: the signature for MP4.
bool isMp4(std::string_view s) {
  if (s.size() < 12) return false;
  std::uint32_t boxSize = bigEndian32(s);
  // The whole first box has to lie within the bytes given, so one that reaches past the sniffing
  // window does not match.
  if (s.size() < boxSize || boxSize % 4 != 0) return false;
  if (s.substr(4, 4) != "ftyp") return false;
  if (s.substr(8, 3) == "mp4") return true;
  // Compatible brands start at 16, since bytes 12 to 15 hold the minor version. A box size of 24
  // has brands at 16 and 20 examined.
  for (std::size_t read = 16; read < boxSize; read += 4)
    if (read + 3 <= s.size() && s.substr(read, 3) == "mp4") return true;
  return false;
}

// Bytes that mark binary content (WHATWG MIME Sniffing 7.1).
bool isBinaryByte(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

struct Prefix {
  std::string_view bytes;
  std::string_view type;
};

// The required terminator keeps short markers apart from longer ones: "<BODY>" does not match
// "<B", because "O" follows it.
constexpr std::array<std::string_view, 17> kHtmlMarkers = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",    "<DIV",  "<FONT", "<TABLE",
    "<A",             "<STYLE", "<TITLE", "<B",    "<BODY",   "<BR",    "<P",    "<!--"};

}  // namespace

std::string_view sniffMediaType(std::string_view bytes) {
  std::string_view s = bytes.substr(0, kSniffLength);

  std::string_view text = skipWhitespace(s);
  for (std::string_view marker : kHtmlMarkers)
    if (htmlMarker(text, marker)) return "text/html; charset=utf-8";
  if (text.starts_with("<?xml")) return "text/xml; charset=utf-8";

  // The sv suffix keeps embedded zero bytes. Without it the icon patterns would end at their first
  // zero, become empty and match everything.
  static constexpr std::array<Prefix, 7> kDocuments = {{
      {"%PDF-", "application/pdf"},
      {"%!PS-Adobe-", "application/postscript"},
      {"\xFE\xFF", "text/plain; charset=utf-16be"},
      {"\xFF\xFE", "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBF", "text/plain; charset=utf-8"},
      {"\x00\x00\x01\x00"sv, "image/x-icon"},
      {"\x00\x00\x02\x00"sv, "image/x-icon"},
  }};
  // Byte order marks must be tested before the final scan, as UTF-16 text usually contains zero
  // bytes that would mark it as binary.
  for (const auto& p : kDocuments)
    if (s.starts_with(p.bytes)) return p.type;

  if (s.starts_with("BM")) return "image/bmp";
  if (s.starts_with("GIF87a") || s.starts_with("GIF89a")) return "image/gif";
  if (riff(s, "WEBPVP")) return "image/webp";
  if (s.starts_with("\x89PNG\r\n\x1A\n")) return "image/png";
  if (s.starts_with("\xFF\xD8\xFF")) return "image/jpeg";

  if (masked(s, "FORM????AIFF", "FFFF????FFFF")) return "audio/aiff";
  if (s.starts_with("ID3")) return "audio/mpeg";
  if (s.starts_with("OggS\x00"sv)) return "application/ogg";
  if (s.starts_with("MThd\x00\x00\x00\x06"sv)) return "audio/midi";
  if (riff(s, "AVI ")) return "video/avi";
  if (riff(s, "WAVE")) return "audio/wave";
  if (isMp4(s)) return "video/mp4";
  if (s.starts_with("\x1A\x45\xDF\xA3")) return "video/webm";

  if (s.size() >= 36 && s.substr(34, 2) == "LP") return "application/vnd.ms-fontobject";
  // The wasm literal is split because "\x00a" would be read as the single byte 0x0A.
  static constexpr std::array<Prefix, 10> kFontsAndArchives = {{
      {"\x00\x01\x00\x00"sv, "font/ttf"},
      {"OTTO", "font/otf"},
      {"ttcf", "font/collection"},
      {"wOFF", "font/woff"},
      {"wOF2", "font/woff2"},
      {"\x1F\x8B\x08", "application/x-gzip"},
      {"PK\x03\x04", "application/zip"},
      {"Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"},
      {"Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"},
      {"\x00" "asm"sv, "application/wasm"},
  }};
  for (const auto& p : kFontsAndArchives)
    if (s.starts_with(p.bytes)) return p.type;

  // Empty input passes straight through to plain text. Escape (0x1B) and bytes from 0x7F up do not
  // count as binary.
  for (char c : s)
    if (isBinaryByte(static_cast<unsigned char>(c))) return "application/octet-stream";
  return "text/plain; charset=utf-8";
}

}  // namespace web
