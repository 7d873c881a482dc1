// Content sniffing: one row per pattern, in the order they are tried.

#include "server/files/sniff.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Builds the box that opens an MP4 file: a four-byte size, "ftyp", the main brand, four zero
// bytes, then the compatible brands, each four characters long.
std::string mp4(std::string brand, std::string compatible = "") {
  // The s suffix keeps the zero bytes. As a plain literal they would end the string at once and
  // add nothing, moving the compatible brands four bytes forward.
  std::string box = "ftyp" + brand + "\0\0\0\0"s + compatible;
  // The size counts its own four bytes too: mp42 with isommp41 makes 20 bytes here, so the box
  // says 24.
  std::uint32_t size = static_cast<std::uint32_t>(box.size() + 4);
  // Highest byte first, so 24 is written as 0, 0, 0, 24.
  std::string out{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                  static_cast<char>(size)};
  return out + box;
}

TEST(Sniff, OnePatternPerRow) {
  // Rows with zero bytes need the s suffix, or they would be cut at the first zero. An HTML tag
  // counts only when a space or > follows it. An MP4 box needs a brand that starts with mp4, main
  // or compatible; isom with avc1 has none, and the zeros in its size then make it binary. When no
  // pattern matches, control bytes such as 0B and 1F decide between binary and text, and only the
  // first 512 bytes are looked at, so a zero at index 512 changes nothing.
  const std::pair<std::string, std::string> cases[] = {
      {"<!DOCTYPE HTML><p>", "text/html; charset=utf-8"},
      {" \t\r\n\f<!doctype html>", "text/html; charset=utf-8"},
      {"<html>", "text/html; charset=utf-8"},
      {"<HeAd ", "text/html; charset=utf-8"},
      {"<script>", "text/html; charset=utf-8"},
      {"<iframe>", "text/html; charset=utf-8"},
      {"<h1>", "text/html; charset=utf-8"},
      {"<div>", "text/html; charset=utf-8"},
      {"<font>", "text/html; charset=utf-8"},
      {"<table>", "text/html; charset=utf-8"},
      {"<a href=x>", "text/html; charset=utf-8"},
      {"<style>", "text/html; charset=utf-8"},
      {"<title>", "text/html; charset=utf-8"},
      {"<b>", "text/html; charset=utf-8"},
      {"<body>", "text/html; charset=utf-8"},
      {"<br>", "text/html; charset=utf-8"},
      {"<p>", "text/html; charset=utf-8"},
      {"<!-- x -->", "text/html; charset=utf-8"},
      {"<html", "text/plain; charset=utf-8"},     // no terminating byte
      {"<htmlx>", "text/plain; charset=utf-8"},
      {"<!DOCTYPEHTML>", "text/plain; charset=utf-8"},
      {"\n<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"\xFE\xFFx", "text/plain; charset=utf-16be"},
      {"\xFF\xFEx", "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBFx", "text/plain; charset=utf-8"},
      {"\0\0\1\0"s, "image/x-icon"},
      {"\0\0\2\0"s, "image/x-icon"},
      {"BM", "image/bmp"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"RIFF\1\2\3\4WEBPVP8 ", "image/webp"},
      {"\x89PNG\r\n\x1A\n", "image/png"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"FORM\0\0\0\0AIFF"s, "audio/aiff"},
      {"ID3\4", "audio/mpeg"},
      {"OggS\0"s, "application/ogg"},
      {"OggS ", "text/plain; charset=utf-8"},
      {"MThd\0\0\0\6"s, "audio/midi"},
      {"RIFF\0\0\0\0AVI "s, "video/avi"},
      {"RIFF\0\0\0\0WAVE"s, "audio/wave"},
      {mp4("mp42", "isommp41"), "video/mp4"},
      {mp4("isom", "mp41"), "video/mp4"},
      {mp4("mp4 "), "video/mp4"},
      {mp4("isom", "avc1"), "application/octet-stream"},
      {"\x1A\x45\xDF\xA3", "video/webm"},
      {std::string(34, 'x') + "LP", "application/vnd.ms-fontobject"},
      {"\0\1\0\0"s, "font/ttf"},
      {"OTTO", "font/otf"},
      {"ttcf", "font/collection"},
      {"wOFF", "font/woff"},
      {"wOF2", "font/woff2"},
      {"\x1F\x8B\x08", "application/x-gzip"},
      {"PK\3\4", "application/zip"},
      {"Rar!\x1A\x07\0"s, "application/x-rar-compressed"},
      {"Rar!\x1A\x07\1\0"s, "application/x-rar-compressed"},
      {"\0asm"s, "application/wasm"},
      {"", "text/plain; charset=utf-8"},
      {"plain words\r\n\t\x1B[0m", "text/plain; charset=utf-8"},  // ESC (1B) is not binary
      {"a\x0B", "application/octet-stream"},
      {"a\x1F", "application/octet-stream"},
      {std::string(512, 'a') + '\0', "text/plain; charset=utf-8"},  // past the first 512 bytes
  };
  // The printer escapes control and zero bytes, so a failing row can be told from the others in
  // the output.
  for (const auto& [bytes, type] : cases) EXPECT_EQ(web::sniffMediaType(bytes), type) << ::testing::PrintToString(bytes);
}

}  // namespace
