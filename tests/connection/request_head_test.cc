// The request head parser: a table of heads, each parsed whole and cut in two at every offset,
// with the input at the end of readable memory.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "server/http1/request_head.h"
#include "tests/connection/guarded_bytes.h"
#include "tests/routing/allocation_counter.h"

namespace {

using conn_test::GuardedBytes;
using web::Expectation;
using web::HeadError;
using web::ParseResult;
using web::ParseStatus;
using web::RequestHead;
using web::TargetForm;

// One row of the table. Rows that expect an error leave `check` and `used` at their defaults.
struct HeadCase {
  const char* name;
  // A std::string, not a C string, because one input contains a NUL.
  std::string bytes;
  HeadError error = HeadError::none;        ///< none: the head is complete
  // Run on the result of parsing the whole input, and only for heads that must be accepted. Left
  // empty, it is skipped.
  std::function<void(const RequestHead&)> check = {};
  // Needed when bytes follow the head. In the pipelined row the first request takes 17 bytes for
  // the request line, 19 for Host and 2 for the empty line: 38. No head is 0 bytes long, so 0 is
  // free to mean the whole input.
  std::size_t used = 0;                     ///< 0: the whole input is the head
};

// gtest prints parameters with this, so a failure shows the row's name instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const HeadCase& c) { return os << c.name; }

const std::string kHost = "Host: example.com\r\n";

// Accepted heads come first, each with a check of the fields it is about, then the refused ones
// with the error expected. Many rows come in pairs that mark a border, such as a bad escape that
// is kept in the query but refused in the path. When you add a row, keep the name unique and use
// only letters, digits and underscores, since it becomes part of the test name.
std::vector<HeadCase> headCases() {
  return {
      {"origin_form", "GET /a/b?x=1&y=%20 HTTP/1.1\r\n" + kHost + "\r\n", HeadError::none,
       [](const RequestHead& h) {
         EXPECT_EQ(h.method, "GET");
         // The target is split at the first "?" but not decoded: "%20" stays as it was sent.
         EXPECT_EQ(h.target, "/a/b?x=1&y=%20");
         EXPECT_EQ(h.form, TargetForm::origin);
         EXPECT_EQ(h.targetPath, "/a/b");
         EXPECT_EQ(h.query, "x=1&y=%20");
         EXPECT_EQ(h.host, "example.com");
         EXPECT_EQ(h.versionMajor, 1);
         EXPECT_EQ(h.versionMinor, 1);
         EXPECT_FALSE(h.contentLength.has_value());
         EXPECT_FALSE(h.chunked);
         EXPECT_EQ(h.expect, Expectation::none);
       }},
      {"empty_lines_before_the_request_line", "\r\n\n\r\nGET / HTTP/1.1\r\n" + kHost + "\r\n", HeadError::none,
       [](const RequestHead& h) { EXPECT_EQ(h.target, "/"); }},
      {"bare_lf_line_ends", "GET / HTTP/1.1\nHost: h\nX: y\n\n", HeadError::none,
       [](const RequestHead& h) {
         EXPECT_EQ(h.host, "h");
         // Field names are found whatever their case: sent as "X", asked for as "x".
         EXPECT_EQ(h.headers.get("x"), "y");
       }},
      {"http10_without_host", "GET / HTTP/1.0\r\n\r\n", HeadError::none,
       [](const RequestHead& h) {
         EXPECT_EQ(h.versionMinor, 0);
         EXPECT_FALSE(h.atLeast11());
         // HTTP/1.0 does not require Host, so a missing one gives an empty host here, while the
         // same head on HTTP/1.1 is refused with missingHost.
         EXPECT_EQ(h.host, "");
       }},
      {"http12_counts_as_11", "GET / HTTP/1.2\r\n" + kHost + "\r\n", HeadError::none,
       [](const RequestHead& h) { EXPECT_TRUE(h.atLeast11()); }},
      {"absolute_form_takes_its_host", "GET http://example.org:8080/p?q HTTP/1.1\r\nHost: other\r\n\r\n",
       HeadError::none,
       [](const RequestHead& h) {
         EXPECT_EQ(h.form, TargetForm::absolute);
         // The authority in the target wins over the Host field, which says "other", and keeps its
         // port.
         EXPECT_EQ(h.host, "example.org:8080");
         EXPECT_EQ(h.targetPath, "/p");
         EXPECT_EQ(h.query, "q");
       }},
      {"absolute_form_without_path", "GET http://example.org?q HTTP/1.1\r\nHost: x\r\n\r\n", HeadError::none,
       [](const RequestHead& h) {
         EXPECT_EQ(h.targetPath, "/");  // an empty path stands for "/"
         EXPECT_EQ(h.query, "q");
         EXPECT_EQ(h.host, "example.org");
       }},
      {"connect_authority_form", "CONNECT example.org:443 HTTP/1.1\r\n\r\n", HeadError::none,
       [](const RequestHead& h) {
         EXPECT_EQ(h.form, TargetForm::authority);
         // For CONNECT the target is the authority itself. It supplies the host, so this HTTP/1.1
         // head passes without a Host field, and there is no path.
         EXPECT_EQ(h.host, "example.org:443");
         EXPECT_EQ(h.targetPath, "");
       }},
      {"options_asterisk", "OPTIONS * HTTP/1.1\r\n" + kHost + "\r\n", HeadError::none,
       [](const RequestHead& h) { EXPECT_EQ(h.form, TargetForm::asterisk); }},
      {"http2_preface_passes", "PRI * HTTP/2.0\r\n\r\n", HeadError::none,
       [](const RequestHead& h) {
         // The opening line of HTTP/2 is let through with a flag of its own. It takes the exact
         // method, target and version: PRI with "/" or GET with HTTP/2.0 ends in
         // unsupportedVersion.
         EXPECT_TRUE(h.preface);
         EXPECT_EQ(h.method, "PRI");
         EXPECT_EQ(h.versionMajor, 2);
       }},
      {"lower_case_method_is_a_token", "get / HTTP/1.1\r\n" + kHost + "\r\n", HeadError::none,
       [](const RequestHead& h) { EXPECT_EQ(h.method, "get"); }},
      {"obs_text_in_target", "GET /caf\xc3\xa9 HTTP/1.1\r\n" + kHost + "\r\n", HeadError::none,
       [](const RequestHead& h) { EXPECT_EQ(h.targetPath, "/caf\xc3\xa9"); }},
      {"bad_escape_in_query_is_kept", "GET /?q=%zz HTTP/1.1\r\n" + kHost + "\r\n", HeadError::none,
       [](const RequestHead& h) { EXPECT_EQ(h.query, "q=%zz"); }},
      {"content_length_with_leading_zeros", "POST / HTTP/1.1\r\n" + kHost + "Content-Length: 007\r\n\r\n",
       HeadError::none, [](const RequestHead& h) { EXPECT_EQ(h.contentLength, 7); }},
      {"repeated_equal_content_length", "POST / HTTP/1.1\r\n" + kHost + "Content-Length: 5\r\ncontent-length: 05, 5\r\n\r\n",
       HeadError::none, [](const RequestHead& h) { EXPECT_EQ(h.contentLength, 5); }},
      {"chunked_in_any_case", "POST / HTTP/1.1\r\n" + kHost + "Transfer-Encoding: ChUnKeD\r\n\r\n", HeadError::none,
       [](const RequestHead& h) {
         EXPECT_TRUE(h.chunked);
         EXPECT_FALSE(h.contentLength.has_value());
         EXPECT_FALSE(h.ambiguousFraming);
       }},
      {"chunked_overrides_content_length",
       "POST / HTTP/1.1\r\n" + kHost + "Content-Length: 10\r\nTransfer-Encoding: chunked\r\n\r\n", HeadError::none,
       [](const RequestHead& h) {
         // Chunked wins and the length is dropped, so code that uses the head cannot take the
         // wrong one. The flag records that the sender gave two conflicting framings.
         EXPECT_TRUE(h.chunked);
         EXPECT_FALSE(h.contentLength.has_value());
         EXPECT_TRUE(h.ambiguousFraming);
       }},
      {"transfer_encoding_on_http10_is_suspect",
       "POST / HTTP/1.0\r\nTransfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\n", HeadError::none,
       [](const RequestHead& h) {
         // On HTTP/1.0 the coding is not applied, so even "gzip", which is refused on HTTP/1.1,
         // does not fail the head. The length stays in force and the flag marks the framing as
         // doubtful.
         EXPECT_FALSE(h.chunked);
         EXPECT_EQ(h.contentLength, 3);
         EXPECT_TRUE(h.ambiguousFraming);
       }},
      {"connection_options", "GET / HTTP/1.0\r\nConnection: Upgrade, Keep-Alive\r\nconnection: CLOSE\r\n\r\n",
       HeadError::none,
       [](const RequestHead& h) {
         // Options are gathered from lists and from repeated fields, in any case. The parser
         // reports both of these contradictory ones and leaves the choice to its caller.
         EXPECT_TRUE(h.keepAlive);
         EXPECT_TRUE(h.connectionClose);
       }},
      {"expect_continue_any_case", "POST / HTTP/1.1\r\n" + kHost + "Expect: 100-Continue\r\n\r\n", HeadError::none,
       [](const RequestHead& h) { EXPECT_EQ(h.expect, Expectation::continue100); }},
      {"expect_other", "POST / HTTP/1.1\r\n" + kHost + "Expect: 100-continue, x\r\nExpect: 100-continue\r\n\r\n",
       HeadError::none, [](const RequestHead& h) { EXPECT_EQ(h.expect, Expectation::other); }},
      {"empty_expect_is_none", "POST / HTTP/1.1\r\n" + kHost + "Expect:\r\n\r\n", HeadError::none,
       [](const RequestHead& h) { EXPECT_EQ(h.expect, Expectation::none); }},
      {"values_lose_surrounding_white_space", "GET / HTTP/1.1\r\n" + kHost + "X-A: \t a \x80\tb \t\r\nx-a: 2\r\nX-B:\r\n\r\n",
       HeadError::none,
       [](const RequestHead& h) {
         // The blanks and tabs around the value are gone, while the inner tab and the byte above
         // 0x7f stay.
         EXPECT_EQ(h.headers.get("x-A"), "a \x80\tb");  // the first value counts
         EXPECT_TRUE(h.headers.has("X-B"));
         // Host, X-A, x-a and X-B: a repeated name keeps a field of its own, although get()
         // returns the first.
         EXPECT_EQ(h.headers.size(), 4u);
       }},
      {"empty_host_is_valid", "GET / HTTP/1.1\r\nHost:\r\n\r\n", HeadError::none,
       [](const RequestHead& h) { EXPECT_EQ(h.host, ""); }},
      {"ipv6_host", "GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", HeadError::none,
       [](const RequestHead& h) { EXPECT_EQ(h.host, "[::1]:8080"); }},
      {"pipelined_second_request_is_not_used", "GET /1 HTTP/1.1\r\n" + kHost + "\r\nGET /2 HTTP/1.1\r\n" + kHost + "\r\n",
       HeadError::none, [](const RequestHead& h) { EXPECT_EQ(h.target, "/1"); }, 38},

      {"garbage", "GARBAGE\r\n\r\n", HeadError::malformed},
      {"two_blanks_between_parts", "GET  / HTTP/1.1\r\n" + kHost + "\r\n", HeadError::malformed},
      {"blank_after_version", "GET / HTTP/1.1 \r\n" + kHost + "\r\n", HeadError::malformed},
      {"lower_case_protocol_name", "GET / http/1.1\r\n" + kHost + "\r\n", HeadError::malformed},
      {"version_without_minor", "GET / HTTP/1\r\n" + kHost + "\r\n", HeadError::malformed},
      {"method_not_a_token", "G@T / HTTP/1.1\r\n" + kHost + "\r\n", HeadError::malformed},
      {"control_byte_in_target", "GET /a\x01 HTTP/1.1\r\n" + kHost + "\r\n", HeadError::malformed},
      {"bad_escape_in_path", "GET /%zz HTTP/1.1\r\n" + kHost + "\r\n", HeadError::malformed},
      {"cut_escape_in_path", "GET /a%2 HTTP/1.1\r\n" + kHost + "\r\n", HeadError::malformed},
      {"relative_target", "GET foo HTTP/1.1\r\n" + kHost + "\r\n", HeadError::malformed},
      {"userinfo_in_absolute_target", "GET http://u@example.org/ HTTP/1.1\r\n" + kHost + "\r\n", HeadError::malformed},
      {"connect_without_port", "CONNECT example.org HTTP/1.1\r\n\r\n", HeadError::malformed},
      {"http20", "GET / HTTP/2.0\r\n" + kHost + "\r\n", HeadError::unsupportedVersion},
      {"http09", "GET / HTTP/0.9\r\n\r\n", HeadError::unsupportedVersion},
      {"pri_with_another_target", "PRI / HTTP/2.0\r\n\r\n", HeadError::unsupportedVersion},
      {"missing_host", "GET / HTTP/1.1\r\nX: y\r\n\r\n", HeadError::missingHost},
      {"two_hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n", HeadError::malformed},
      {"host_with_blank", "GET / HTTP/1.1\r\nHost: exa mple.com\r\n\r\n", HeadError::malformedHost},
      {"host_with_slash", "GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", HeadError::malformedHost},
      {"host_with_bad_port", "GET / HTTP/1.1\r\nHost: a:8x\r\n\r\n", HeadError::malformedHost},
      {"host_with_open_bracket", "GET / HTTP/1.1\r\nHost: [::1\r\n\r\n", HeadError::malformedHost},
      {"blank_in_name", "GET / HTTP/1.1\r\n" + kHost + "Bad Name: x\r\n\r\n", HeadError::invalidHeaderName},
      {"blank_before_colon", "GET / HTTP/1.1\r\n" + kHost + "X-A : x\r\n\r\n", HeadError::invalidHeaderName},
      {"empty_name", "GET / HTTP/1.1\r\n" + kHost + ": x\r\n\r\n", HeadError::invalidHeaderName},
      {"del_in_name", "GET / HTTP/1.1\r\n" + kHost + "X\x7f: x\r\n\r\n", HeadError::invalidHeaderName},
      {"control_in_value", "GET / HTTP/1.1\r\n" + kHost + "X: a\x01z\r\n\r\n", HeadError::invalidHeaderValue},
      {"nul_in_value", "GET / HTTP/1.1\r\n" + kHost + std::string("X: a\0z\r\n\r\n", 10), HeadError::invalidHeaderValue},
      {"bare_cr_in_value", "GET / HTTP/1.1\r\n" + kHost + "X: a\rz\r\n\r\n", HeadError::invalidHeaderValue},
      {"del_in_value", "GET / HTTP/1.1\r\n" + kHost + "X: a\x7fz\r\n\r\n", HeadError::invalidHeaderValue},
      {"obs_fold", "GET / HTTP/1.1\r\n" + kHost + "X: a\r\n b\r\n\r\n", HeadError::malformed},
      {"white_space_before_first_field", "GET / HTTP/1.1\r\n " + kHost + "\r\n", HeadError::malformed},
      {"line_without_colon", "GET / HTTP/1.1\r\n" + kHost + "NoColon\r\n\r\n", HeadError::malformed},
      {"unknown_coding", "POST / HTTP/1.1\r\n" + kHost + "Transfer-Encoding: gzip\r\n\r\n",
       HeadError::unsupportedTransferEncoding},
      {"coding_list", "POST / HTTP/1.1\r\n" + kHost + "Transfer-Encoding: gzip, chunked\r\n\r\n",
       HeadError::unsupportedTransferEncoding},
      {"two_transfer_encodings", "POST / HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
       HeadError::unsupportedTransferEncoding},
      {"length_not_a_number", "POST / HTTP/1.1\r\n" + kHost + "Content-Length: abc\r\n\r\n", HeadError::malformed},
      {"negative_length", "POST / HTTP/1.1\r\n" + kHost + "Content-Length: -1\r\n\r\n", HeadError::malformed},
      {"empty_length", "POST / HTTP/1.1\r\n" + kHost + "Content-Length:\r\n\r\n", HeadError::malformed},
      {"overflowing_length", "POST / HTTP/1.1\r\n" + kHost + "Content-Length: 99999999999999999999\r\n\r\n",
       HeadError::malformed},
      {"different_lengths", "POST / HTTP/1.1\r\n" + kHost + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n",
       HeadError::malformed},
      {"different_lengths_in_a_list", "POST / HTTP/1.1\r\n" + kHost + "Content-Length: 5, 6\r\n\r\n", HeadError::malformed},
  };
}

class HeadTable : public ::testing::TestWithParam<HeadCase> {};

// Parses the row whole, then once for each shorter beginning of it. GuardedBytes puts the end of
// every input right before unreadable memory, so reading past a cut crashes instead of passing
// unnoticed. Each cut also runs findHeadEnd, which must agree with the parser on where the head
// ends.
TEST_P(HeadTable, SameOutcomeWholeAndCutAtEveryOffset) {
  const HeadCase& c = GetParam();
  // Where the head ends, for refused rows as well. Empty lines ahead of the request line count
  // towards it, so neither function may take them for the end of the head.
  const std::size_t end = c.used != 0 ? c.used : c.bytes.size();
  {
    GuardedBytes whole(c.bytes);
    RequestHead head;
    ParseResult r = web::parseHead(whole.view(), head);
    if (c.error == HeadError::none) {
      // ASSERT, because the row's check would otherwise look at a head that was not filled in.
      ASSERT_EQ(r.status, ParseStatus::complete) << web::describe(r.error);
      EXPECT_EQ(r.used, end);
      if (c.check) c.check(head);
    } else {
      ASSERT_EQ(r.status, ParseStatus::invalid);
      // Compared as text, so that a failure shows words rather than enum numbers.
      EXPECT_EQ(web::describe(r.error), web::describe(c.error));
    }
  }
  // Starts at 0, so empty input is covered as well: it is partial, not an error.
  for (std::size_t cut = 0; cut < c.bytes.size(); ++cut) {
    GuardedBytes first(std::string_view(c.bytes).substr(0, cut));
    RequestHead head;
    ParseResult r = web::parseHead(first.view(), head);
    if (cut < end) {
      // This holds for bad heads too: an error is reported once the end of the head is in.
      // "GARBAGE\r\n\r\n" has 11 bytes and is still partial at 9, although its first line is
      // already complete and wrong.
      EXPECT_EQ(r.status, ParseStatus::partial) << "cut at " << cut;
    } else {
      // Reached only by a row with `used` set, because elsewhere the end is the size of the input
      // and the cut stays below it. A second request that is cut off must not change the result
      // for the first.
      EXPECT_EQ(r.status, c.error == HeadError::none ? ParseStatus::complete : ParseStatus::invalid) << "cut at " << cut;
    }
    // The incremental search, given the first piece and then both, finds the same end.
    web::HeadScan scan;
    // 0 means that the end is not in yet. The scan keeps its position for the next call.
    std::size_t found = web::findHeadEnd(first.view(), scan);
    if (found == 0) {
      GuardedBytes whole(c.bytes);
      // The same bytes now lie at another address, as they do after a buffer has grown. The scan
      // therefore has to remember an offset, not a pointer.
      found = web::findHeadEnd(whole.view(), scan);
    }
    EXPECT_EQ(found, end) << "cut at " << cut;
  }
}

// Names each test after its row. gtest accepts only letters, digits and underscores there, and no
// name twice.
INSTANTIATE_TEST_SUITE_P(Heads, HeadTable, ::testing::ValuesIn(headCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds a valid head of exactly `size` bytes by filling the value of X. The fixed parts take 16 +
// 19 + 3 bytes in front and 4 behind, so size 200000 gets 199958 filling bytes. `size` must be at
// least 42, or the unsigned subtraction wraps around.
std::string headOfSize(std::size_t size) {
  std::string h = "GET / HTTP/1.1\r\n" + kHost + "X: ";
  const std::string tail = "\r\n\r\n";
  h.append(size - h.size() - tail.size(), 'a');
  return h + tail;
}

// The limit includes the empty line that ends the head.
TEST(HeadLimit, AHeadOfExactlyTheLimitPassesOneByteMoreIsTooLarge) {
  RequestHead head;
  {
    // The string is a temporary, gone after this statement. GuardedBytes has copied it, and the
    // view stays valid to the end of the block.
    GuardedBytes b(headOfSize(web::kMaxHeadBytes));
    ParseResult r = web::parseHead(b.view(), head);
    EXPECT_EQ(r.status, ParseStatus::complete);
    EXPECT_EQ(r.used, web::kMaxHeadBytes);
  }
  {
    GuardedBytes b(headOfSize(web::kMaxHeadBytes + 1));
    ParseResult r = web::parseHead(b.view(), head);
    EXPECT_EQ(r.status, ParseStatus::invalid);
    EXPECT_EQ(r.error, HeadError::tooLarge);
  }
  // Without an end in sight, the limit decides as soon as that many bytes are in.
  std::string open = headOfSize(web::kMaxHeadBytes + 10).substr(0, web::kMaxHeadBytes);
  {
    // 10 bytes more were built and then cut off, so the input has no end of head in it. One byte
    // below the limit there may still be one to come, and the answer is partial.
    GuardedBytes b(std::string_view(open).substr(0, web::kMaxHeadBytes - 1));
    EXPECT_EQ(web::parseHead(b.view(), head).status, ParseStatus::partial);
  }
  {
    GuardedBytes b(open);
    // Unlike the other errors, this one does not wait for the end of the head: no further byte
    // could make it fit. That bounds what a caller has to buffer.
    EXPECT_EQ(web::parseHead(b.view(), head).error, HeadError::tooLarge);
  }
}

TEST(HeadScan, ByteByByteCostsOnePassOverTheBytes) {
  // A head that arrives one byte at a time is searched once, not once per byte: the scan
  // position never falls behind by more than the last line-end bytes.
  std::string h = headOfSize(200000);
  web::HeadScan scan;
  std::size_t found = 0;
  for (std::size_t n = 1; n <= h.size() && found == 0; ++n) {
    found = web::findHeadEnd(std::string_view(h).substr(0, n), scan);
    // 0 as long as no end was found; the last round, which finds it, is not held to the bound.
    if (found == 0) {
      // The end can be four bytes, CR LF CR LF, of which up to three may already be in. The scan
      // may stay back by those three to look at them again, but by no more, however long the head
      // is.
      ASSERT_GE(scan.pos + 3, n);
    }
  }
  // The end is found with the very last byte and not before.
  EXPECT_EQ(found, h.size());
}

TEST(HeadParse, NoAllocationForAnOrdinaryHead) {
  std::string bytes = "GET /x?y HTTP/1.1\r\n" + kHost + "User-Agent: t\r\nAccept: */*\r\nContent-Length: 3\r\n\r\n";
  // Created before the count is taken, so that only the parse is measured.
  RequestHead head;
  long before = alloc_test::allocationCount();
  ASSERT_EQ(web::parseHead(bytes, head).status, ParseStatus::complete);
  // The assertion lies between the two counts as well, so nothing in it may allocate when it
  // holds. Fields added to this head could exceed what RequestHead keeps in place and make the
  // test fail.
  EXPECT_EQ(alloc_test::allocationCount() - before, 0);
}

TEST(HeadParse, ManyFieldsKeepTheirOrderAndEachValue) {
  // Past the fields kept in place: every field found again from its line, in order.
  std::string bytes = "GET / HTTP/1.1\r\n" + kHost;
  // Each value has a tab in front and blanks around it, so the trimming is checked for fields
  // beyond the ones kept in place too.
  for (int i = 0; i < 100; ++i) bytes += "F" + std::to_string(i) + ":\t v" + std::to_string(i) + " \r\n";
  // A bare LF ends this field and CR LF the head: the two line ends may be mixed.
  bytes += "Last: x\n\r\n";
  RequestHead head;
  ASSERT_EQ(web::parseHead(bytes, head).status, ParseStatus::complete);
  // Host, F0 to F99 and Last.
  ASSERT_EQ(head.headers.size(), 102u);
  std::size_t i = 0;
  for (web::HeaderField f : head.headers) {
    // Index 0 is Host and 101 is Last, so index i holds the field named F followed by i - 1.
    if (i >= 1 && i <= 100) {
      EXPECT_EQ(f.name, "F" + std::to_string(i - 1));
      EXPECT_EQ(f.value, "v" + std::to_string(i - 1));
    }
    ++i;
  }
  EXPECT_EQ(head.headers.get("f99"), "v99");
  EXPECT_EQ(head.headers.get("LAST"), "x");
  // A name must match in full: "F" is only the beginning of a hundred names here, and get()
  // returns an empty value for a name that is not there. has() tells that apart from an empty
  // field.
  EXPECT_EQ(head.headers.get("F"), "");
  EXPECT_FALSE(head.headers.has("F1000"));
  // Parsing a short head into the same object gives the long list back.
  ASSERT_EQ(web::parseHead("GET / HTTP/1.1\r\n" + kHost + "\r\n", head).status, ParseStatus::complete);
  // The input was a temporary string that is gone by now, so only the number of fields is looked
  // at, not their text.
  EXPECT_EQ(head.headers.size(), 1u);
}

TEST(HostSyntax, Table) {
  // The empty host is valid, and so are an empty name before a port (":80") and an empty port
  // after the colon ("h:"). Complete percent escapes pass, as does a bracketed literal of a later
  // version ("[v1.x]").
  for (const char* good : {"", "a", "example.com", "example.com:80", "127.0.0.1:1337", "[::1]", "[::1]:8080",
                           "[v1.x]", "a-b_c~d!$&'()*+,;=", "%41b", ":80", "h:"})
    EXPECT_TRUE(web::isValidHost(good)) << good;
  // Refused are ports that are not digits, brackets left open, empty or followed by other text,
  // escapes that are cut or not hexadecimal, bytes above 0x7f, and the characters that separate
  // other parts of a URL: "/", "@" and "?".
  for (const char* bad : {"a b", "a/b", "a@b", "a:b", "[::1", "[]", "[::1]x", "[::1]:x", "%4", "%zz", "a\xc3\xa9", "a?b"})
    EXPECT_FALSE(web::isValidHost(bad)) << bad;
}

// The full text is fixed here, field order included. There is no Content-Length: "Connection:
// close" goes with each answer, and the end of the connection ends the body.
TEST(HeadErrors, AnswersByteForByte) {
  // The reason stands in the status line and again in the body, while the plain malformed case
  // below says no more than "400 Bad Request".
  EXPECT_EQ(web::headErrorAnswer(HeadError::missingHost),
            "HTTP/1.1 400 Bad Request: missing required Host header\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Connection: close\r\n\r\n400 Bad Request: missing required Host header");
  EXPECT_EQ(web::headErrorAnswer(HeadError::malformed),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
            "400 Bad Request");
  // The body differs from the status line here: it names what was not supported instead of
  // repeating the status.
  EXPECT_EQ(web::headErrorAnswer(HeadError::unsupportedTransferEncoding),
            "HTTP/1.1 501 Not Implemented\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
            "Unsupported transfer encoding");
  EXPECT_EQ(web::headErrorAnswer(HeadError::tooLarge),
            "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Connection: close\r\n\r\n431 Request Header Fields Too Large");
  EXPECT_EQ(web::headErrorAnswer(HeadError::unsupportedVersion),
            "HTTP/1.1 505 HTTP Version Not Supported: unsupported protocol version\r\nContent-Type: text/plain; "
            "charset=utf-8\r\nConnection: close\r\n\r\n505 HTTP Version Not Supported: unsupported protocol version");
}

}  // namespace
