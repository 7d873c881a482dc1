// The chunked body decoder, fed whole, in two pieces cut at every offset, and byte by byte.

#include <string>

#include <gtest/gtest.h>

#include "server/http1/chunked_decoder.h"

namespace {

using web::ChunkedDecoder;

// Runs the chunked decoder over a table of bodies and checks its final status, its data and, for
// finished bodies, how much input it used. Each row goes through decodeInPieces, which plays the
// part of a connection: it offers input, collects output and offers again what was left over. A
// fresh decoder serves each run, so no state passes between rows or cuts. A second test drives the
// decoder by hand, without an output buffer.
struct Decoded {
  std::string data;
  ChunkedDecoder::Status status = ChunkedDecoder::Status::more;
  std::size_t consumed = 0;
};

// Feeds `pieces` one after another, keeping what a step did not consume.
Decoded decodeInPieces(const std::vector<std::string>& pieces) {
  // One decoder lives across all pieces, since its state must carry over a cut inside a size line,
  // the data or a trailer.
  ChunkedDecoder d;
  Decoded out;
  std::string pending;
  for (const std::string& p : pieces) {
    pending += p;
    for (;;) {
      char buf[7];  // small on purpose: the output fills up mid-chunk
      // A ten-byte chunk needs at least two steps here, as one step can produce no more than 7
      // bytes.
      ChunkedDecoder::Step s = d.decode(pending, buf, sizeof buf);
      out.data.append(buf, s.produced);
      out.consumed += s.consumed;
      // Only consumed bytes go; the rest stays in front of the next piece.
      pending.erase(0, s.consumed);
      out.status = s.status;
      // The status more alone doesn't end the loop, because it is also reported when the output is
      // full. The check for no progress keeps input the decoder can't use yet from looping
      // forever.
      if (s.status != ChunkedDecoder::Status::more || pending.empty() || (s.consumed == 0 && s.produced == 0)) break;
    }
    // Once the body is done or malformed, later pieces are not fed, so bytes after the end never
    // count as consumed.
    if (out.status != ChunkedDecoder::Status::more) break;
  }
  return out;
}

struct ChunkCase {
  const char* name;
  std::string bytes;
  ChunkedDecoder::Status status;
  std::string data;
  std::size_t used = 0;  ///< 0: all of the input
};

TEST(ChunkedDecoder, TableWholeCutAndByteByByte) {
  using S = ChunkedDecoder::Status;
  // A malformed row still lists the data decoded before the fault: a size of 3 followed by "hello"
  // yields "hel".
  const ChunkCase cases[] = {
      {"one_chunk", "5\r\nhello\r\n0\r\n\r\n", S::done, "hello"},
      {"two_chunks_hex_sizes", "a\r\n0123456789\r\n1A\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n", S::done,
       "0123456789abcdefghijklmnopqrstuvwxyz"},
      {"extensions", "5;name=value;x=\"q\"\r\nhello\r\n0;last\r\n\r\n", S::done, "hello"},
      {"blank_before_extension", "5 ;x\r\nhello\r\n0\r\n\r\n", S::done, "hello"},
      {"trailer_fields", "3\r\nabc\r\n0\r\nX-Sum: 1\r\nY: 2\r\n\r\n", S::done, "abc"},
      {"leading_zeros", "0005\r\nhello\r\n000\r\n\r\n", S::done, "hello"},
      {"stops_at_its_end", "1\r\nx\r\n0\r\n\r\nGET / HTTP/1.1\r\n", S::done, "x", 11},
      {"empty_body", "0\r\n\r\n", S::done, ""},
      {"unfinished", "5\r\nhel", S::more, "hel"},
      {"no_size", "\r\nhello\r\n", S::malformed, ""},
      {"not_hex", "g\r\n", S::malformed, ""},
      {"bare_lf_after_size", "5\nhello\r\n0\r\n\r\n", S::malformed, ""},
      {"data_longer_than_size", "3\r\nhello\r\n0\r\n\r\n", S::malformed, "hel"},
      {"bare_lf_after_data", "3\r\nabc\n0\r\n\r\n", S::malformed, "abc"},
      {"control_in_extension", "3;\x01\r\nabc\r\n", S::malformed, ""},
      {"bare_lf_in_trailer", "0\r\nX: 1\n\r\n", S::malformed, ""},
      {"size_too_large", "80000000000000000\r\n", S::malformed, ""},
      {"largest_size_is_fine", "7fffffffffffffff\r\nab", S::more, "ab"},
      // The size line follows chunk-size *( BWS ";" BWS name [ BWS "=" BWS value ] ) CRLF.
      {"blanks_around_the_equals_sign", "5 ; a = b ;c=\"q \\\" s\"\r\nhello\r\n0\r\n\r\n", S::done, "hello"},
      {"blank_then_no_semicolon", "a xyz\r\n0123456789\r\n0\r\n\r\n", S::malformed, ""},
      {"blank_then_end_of_line", "5 \r\nhello\r\n0\r\n\r\n", S::malformed, ""},
      {"extension_without_name", "5;\r\nhello\r\n0\r\n\r\n", S::malformed, ""},
      {"extension_without_value", "5;a=\r\nhello\r\n0\r\n\r\n", S::malformed, ""},
      {"two_words_in_a_name", "5;a b\r\nhello\r\n0\r\n\r\n", S::malformed, ""},
      {"unclosed_quote", "5;a=\"b\r\nhello\r\n0\r\n\r\n", S::malformed, ""},
      {"bytes_after_a_quoted_value", "5;a=\"b\"c\r\nhello\r\n0\r\n\r\n", S::malformed, ""},
      // Trailer lines are field lines: a token, ":", then a field value.
      {"trailer_with_empty_value", "0\r\nX:\r\n\r\n", S::done, ""},
      {"trailer_without_colon", "0\r\nnocolon\r\n\r\n", S::malformed, ""},
      {"trailer_obs_fold", "0\r\nX: 1\r\n folded\r\n\r\n", S::malformed, ""},
      {"trailer_without_name", "0\r\n: 1\r\n\r\n", S::malformed, ""},
      {"trailer_blank_before_colon", "0\r\nX : 1\r\n\r\n", S::malformed, ""},
      {"trailer_control_in_value", "0\r\nX: \x01\r\n\r\n", S::malformed, ""},
  };
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // For stops_at_its_end, 11 is 3 bytes each for the size line, the data with its CRLF and the
    // last chunk's line, plus 2 for the final CRLF.
    const std::size_t used = c.used ? c.used : c.bytes.size();
    Decoded whole = decodeInPieces({c.bytes});
    EXPECT_EQ(whole.status, c.status);
    EXPECT_EQ(whole.data, c.data);
    if (c.status == S::done) {
      EXPECT_EQ(whole.consumed, used);
    }
    // Cuts 0 and size() make one piece empty, so empty input must leave the result unchanged too.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      Decoded two = decodeInPieces({c.bytes.substr(0, cut), c.bytes.substr(cut)});
      EXPECT_EQ(two.status, c.status) << "cut at " << cut;
      EXPECT_EQ(two.data, c.data) << "cut at " << cut;
    }
    std::vector<std::string> bytes;
    for (char ch : c.bytes) bytes.emplace_back(1, ch);
    Decoded single = decodeInPieces(bytes);
    EXPECT_EQ(single.status, c.status);
    EXPECT_EQ(single.data, c.data);
  }
}

TEST(ChunkedDecoder, DataTakenDirectlyAndDropped) {
  ChunkedDecoder d;
  ChunkedDecoder::Step s = d.decode("a\r\n", nullptr, 100);
  EXPECT_EQ(s.consumed, 3u);
  EXPECT_EQ(d.dataLeft(), 10u);
  // Counts the ten bytes as delivered without passing them through decode, so the next input
  // starts at the CRLF that closes the chunk.
  d.tookData(10);  // read straight into the caller's buffer
  EXPECT_EQ(d.dataLeft(), 0u);
  s = d.decode("\r\n4\r\nabcd\r\n0\r\n\r\n", nullptr, 3);  // dropping, at most 3 bytes
  EXPECT_EQ(s.produced, 3u);
  EXPECT_EQ(s.status, ChunkedDecoder::Status::more);
  // Resumes after "abc", so only "d" is left to produce before the last chunk.
  s = d.decode(std::string_view("\r\n4\r\nabcd\r\n0\r\n\r\n").substr(s.consumed), nullptr, 100);
  EXPECT_EQ(s.produced, 1u);
  EXPECT_EQ(s.status, ChunkedDecoder::Status::done);
}

}  // namespace
