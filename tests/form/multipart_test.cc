#include "server/forms/multipart.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace web {
namespace {

using namespace std::string_literals;
using Fields = std::vector<std::pair<std::string, std::string>>;
using Status = MultipartReader::Status;

struct Outcome {
  // Starting at more means that parse calls finish even when the list of pieces is empty.
  Status status = Status::more;
  MultipartError error = MultipartError::none;
  Fields fields;
};

// Feeds `body` in the given pieces and ends it.
Outcome parse(std::string_view boundary, const std::vector<std::string_view>& pieces) {
  MultipartReader reader(boundary);
  Outcome out;
  for (std::string_view p : pieces) {
    out.status = reader.feed(p);
    if (out.status != Status::more) break;
  }
  if (out.status == Status::more) out.status = reader.finish();
  out.error = reader.error();
  if (out.status == Status::done) out.fields = reader.takeFields();
  return out;
}

Outcome parse(std::string_view boundary, std::string_view body) { return parse(boundary, std::vector{body}); }

// The CRLF after the value belongs to the next delimiter and is not part of the value, so
// field("e", "") gives an empty value. The result must therefore be followed by another part or by
// kClose. The name is inserted without escaping.
std::string field(std::string_view name, std::string_view value) {
  return "--B\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n" + std::string(value) +
         "\r\n";
}

struct Row {
  const char* what;
  std::string body;
  MultipartError error;  // none: the body reaches its close delimiter
  Fields fields;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.what; }

class MultipartRows : public ::testing::TestWithParam<Row> {};

// Every row gives the same outcome however the body is cut in two.
TEST_P(MultipartRows, SameOutcomeAtEveryCut) {
  const Row& row = GetParam();
  for (std::size_t cut = 0; cut <= row.body.size(); ++cut) {
    std::string_view body = row.body;
    Outcome o = parse("B", {body.substr(0, cut), body.substr(cut)});
    ASSERT_EQ(o.error, row.error) << row.what << " cut at " << cut;
    ASSERT_EQ(o.status, row.error == MultipartError::none ? Status::done : Status::failed) << row.what;
    ASSERT_EQ(o.fields, row.fields) << row.what << " cut at " << cut;
  }
}

const std::string kClose = "--B--\r\n";

// The row with raw bytes uses the s suffix because a plain literal would end at its NUL byte. In
// the row with skipped parts, each one lacks something different: headers, a name, the form-data
// type, a single name, or a name that is not empty.
INSTANTIATE_TEST_SUITE_P(
    Bodies, MultipartRows,
    ::testing::Values(
        Row{"two fields in order", field("name", "Ann") + field("message", "Hi") + kClose, MultipartError::none,
            {{"name", "Ann"}, {"message", "Hi"}}},
        Row{"repeated field keeps both values", field("a", "1") + field("a", "2") + kClose, MultipartError::none,
            {{"a", "1"}, {"a", "2"}}},
        Row{"preamble, transport padding and epilogue",
            "ignored preamble\r\n--B \t\r\nContent-Disposition: form-data; name=x\r\n\r\nv\r\n--B-- trailing\r\n"
            "epilogue --B\r\n",
            MultipartError::none, {{"x", "v"}}},
        Row{"empty value", field("e", "") + kClose, MultipartError::none, {{"e", ""}}},
        // RFC 2046 5.1.1: the boundary at the start of a line is a delimiter, whatever follows.
        Row{"a line that begins with the boundary", field("m", "a\r\n--Bx") + kClose, MultipartError::malformed,
            {}},
        Row{"value holding what is not a delimiter", field("m", "a\r\n-B\r\n--C\r\nB--B") + kClose,
            MultipartError::none, {{"m", "a\r\n-B\r\n--C\r\nB--B"}}},
        Row{"file part gives no value",
            "--B\r\nContent-Disposition: form-data; name=\"up\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\n"
            "file bytes\r\n" + field("message", "m") + kClose,
            MultipartError::none, {{"message", "m"}}},
        Row{"empty filename is a field",
            "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"\"\r\n\r\nv\r\n" + kClose,
            MultipartError::none, {{"f", "v"}}},
        Row{"parts without a usable name are skipped",
            "--B\r\n\r\nno headers\r\n"
            "--B\r\nContent-Disposition: form-data\r\n\r\nno name\r\n"
            "--B\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nnot form-data\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"a\"; name=\"b\"\r\n\r\nduplicate\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"\"\r\n\r\nempty name\r\n" + field("k", "kept") + kClose,
            MultipartError::none, {{"k", "kept"}}},
        Row{"header names and the disposition type ignore case; folded lines continue",
            "--B\r\ncontent-DISPOSITION: Form-Data;\r\n NAME=\"n\"\r\nX-Other: 1\r\n\r\nv\r\n" + kClose,
            MultipartError::none, {{"n", "v"}}},
        Row{"raw bytes stay", field("n\xc3\xa9", "\xff\x00\x80"s) + kClose, MultipartError::none,
            {{"n\xc3\xa9", "\xff\x00\x80"s}}},
        Row{"no parts at all", kClose, MultipartError::none, {}},
        Row{"ends before the close delimiter", field("a", "1"), MultipartError::malformed, {}},
        Row{"no delimiter anywhere", "just text\r\n", MultipartError::malformed, {}},
        Row{"delimiter followed by other text", "--Bx\r\n" + kClose, MultipartError::malformed, {}},
        Row{"bare CR after the delimiter", "--B\rContent-Disposition: form-data; name=a\r\n\r\nv\r\n" + kClose,
            MultipartError::malformed, {}},
        Row{"header line without a colon", "--B\r\nContent-Disposition form-data\r\n\r\nv\r\n" + kClose,
            MultipartError::malformed, {}},
        Row{"folded line with nothing before it", "--B\r\n folded\r\n\r\nv\r\n" + kClose, MultipartError::malformed,
            {}},
        Row{"body ends inside a part's headers", "--B\r\nContent-Disposition: form-data; name=a\r\n",
            MultipartError::malformed, {}}));

// If an empty boundary were accepted, a bare "--" line would open a part here and "----" would
// close the body, and the parse would succeed.
TEST(Multipart, EmptyBoundaryDelimitsNothing) {
  EXPECT_EQ(parse("", "--\r\n\r\nv\r\n----\r\n").error, MultipartError::malformed);
}

// Each part costs little memory, so a body of about a thousand of them reaches the part count long
// before the memory limit.
std::string manyParts(std::size_t n) {
  std::string body;
  for (std::size_t i = 0; i < n; ++i) body += field("p", "");
  return body + kClose;
}

TEST(Multipart, AtMostAThousandPartsNamedOrNot) {
  Outcome ok = parse("B", manyParts(1000));
  EXPECT_EQ(ok.status, Status::done);
  EXPECT_EQ(ok.fields.size(), 1000u);

  EXPECT_EQ(parse("B", manyParts(1001)).error, MultipartError::tooManyParts);
  // The part without headers yields no field but is still counted: 1 + 1000 gives 1001 parts.
  EXPECT_EQ(parse("B", "--B\r\n\r\n\r\n" + manyParts(1000)).error, MultipartError::tooManyParts);
}

// One field named "a" costs 200 + 1 bytes besides its value.
TEST(Multipart, FieldValuesMustFitTheMemoryLimit) {
  // The last 1 is the length of the name "a". A value of this size fills the limit to the byte,
  // and one more byte must fail.
  const std::size_t room = kMultipartMaxMemory - kMultipartPartOverhead - 1;
  Outcome fits = parse("B", field("a", std::string(room, 'v')) + kClose);
  ASSERT_EQ(fits.status, Status::done);
  EXPECT_EQ(fits.fields.at(0).second.size(), room);

  EXPECT_EQ(parse("B", field("a", std::string(room + 1, 'v')) + kClose).error, MultipartError::tooLarge);
}

// The filename that is not empty makes this a file part, so its bytes go to MultipartFiles and not
// to the fields.
std::string filePart(std::string_view name, std::size_t size) {
  return "--B\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"; filename=\"f.bin\"\r\n\r\n" +
         std::string(size, 'f') + "\r\n";
}

// File content is counted, never kept. A file that fits in what is left of the 32 MiB file
// budget counts against the whole limit as if it were held; one that does not counts toward
// nothing. Either way the fields after it come out the same.
TEST(Multipart, FileContentCountsOnlyWhenItFitsTheFileBudget) {
  const std::string tenMiB(10 << 20, 'v');
  // A file of exactly 32 MiB fits, so 10 MiB of field value no longer does.
  EXPECT_EQ(parse("B", filePart("a", kMultipartMaxFileMemory) + field("m", tenMiB) + kClose).error,
            MultipartError::tooLarge);
  // One byte more and the file counts toward nothing: the field fits.
  Outcome o = parse("B", filePart("a", kMultipartMaxFileMemory + 1) + field("m", tenMiB) + kClose);
  ASSERT_EQ(o.status, Status::done);
  EXPECT_EQ(o.fields, (Fields{{"m", tenMiB}}));
  // Files that fit use the budget up, in the order they come: "b" no longer fits after "a", "c"
  // still does, and the field after them sees both "a" and "c" counted.
  std::string files = filePart("a", kMultipartMaxFileMemory - 10) + filePart("b", 11) + filePart("c", 10);
  EXPECT_EQ(parse("B", files + field("m", tenMiB) + kClose).error, MultipartError::tooLarge);
  Outcome small = parse("B", files + field("m", "x") + kClose);
  ASSERT_EQ(small.status, Status::done);
  EXPECT_EQ(small.fields, (Fields{{"m", "x"}}));
}

// A boundary of many bytes, and content full of near-delimiters, fed one byte at a time: the
// search resumes where it stopped instead of going over kept-back bytes again.
TEST(Multipart, LongBoundaryAndNearDelimitersInSmallPieces) {
  const std::string boundary(5000, 'q');
  std::string value;
  for (int i = 0; i < 20; ++i) value += "\r\n--" + boundary.substr(0, 4999) + "x\r";
  std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=v\r\n\r\n" + value + "\r\n--" +
                     boundary + "--";
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at < body.size(); ++at) pieces.push_back(std::string_view(body).substr(at, 1));
  Outcome o = parse(boundary, pieces);
  ASSERT_EQ(o.status, Status::done);
  EXPECT_EQ(o.fields, (Fields{{"v", value}}));
}

TEST(Multipart, OnlyTheFirstDispositionCountsAndOtherFieldsAreNotKept) {
  std::string head = "--B\r\nContent-Disposition: form-data; name=first\r\n";
  for (int i = 0; i < 1000; ++i) head += "X-Filler: 1\r\n";
  head += "Content-Disposition: form-data; name=second\r\n\r\nv\r\n";
  Outcome o = parse("B", head + kClose);
  ASSERT_EQ(o.status, Status::done);
  EXPECT_EQ(o.fields, (Fields{{"first", "v"}}));
}

}  // namespace
}  // namespace web
