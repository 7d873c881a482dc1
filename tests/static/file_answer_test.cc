// The answer for one open file: validators, preconditions, ranges, media types, streaming.

#include "server/files/file_answer.h"

#include <fcntl.h>
#include <fstream>
#include <regex>
#include <unistd.h>

#include <gtest/gtest.h>

#include "logging/logger.h"
#include "server/http1/buffer_pool.h"
#include "server/http1/http_date.h"
#include "server/http1/request.h"
#include "server/routing/context.h"
#include "tests/static/fake_response.h"

namespace {

using namespace std::chrono_literals;
using static_test::RecordingWriter;

// The file's time has a fraction, which HTTP dates drop.
const web::FileTime kModified{*web::parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 500'000'000};
// The whole seconds of kModified as an HTTP date; its half second is lost, so a condition with
// this date counts as equal.
const std::string kLastModified = "Sun, 06 Nov 1994 08:49:37 GMT";
// The nearest date before the file's time, for conditions that must see the file as changed.
const std::string kSecondEarlier = "Sun, 06 Nov 1994 08:49:36 GMT";

// What one answer put on the wire, copied out of the writer so that it outlives it.
struct Answer {
  int status = 0;
  // Taken when the status was written; header changes after that don't show here.
  web::ResponseHeaders headers;
  std::string body;
  // The size of each write, in order, which shows how the body was split.
  std::vector<std::size_t> pieces;
  std::string header(std::string_view name) const { return std::string(headers.get(name)); }
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// Runs one GET through sendFileContent on an open descriptor. The descriptor stays the caller's to
// close, and `modified` is passed in, so the time on disk plays no part.
Answer answerFd(int fd, const Fields& fields, std::string_view name, std::optional<web::FileTime> modified) {
  RecordingWriter writer;
  logging::Logger log("test", logging::Level::fatal);
  web::TrackedResponse response(writer, log);
  web::Request request;
  request.method = "GET";
  for (const auto& [n, v] : fields) request.headers.add(n, v);
  // run blocks until the coroutine has ended, so the locals it refers to stay alive throughout.
  static_test::run(web::sendFileContent(response, request, name, modified, fd));
  // The tracked response must agree with the writer below it on both the status and the number of
  // body bytes.
  EXPECT_EQ(response.status, writer.status());
  EXPECT_EQ(response.bytesWritten, static_cast<std::int64_t>(writer.body.size()));
  return {writer.status(), writer.sent(), writer.body, writer.pieces};
}

// GoogleTest builds a new fixture for each test, so each has its own directory, while calls within
// one test overwrite files of the same name.
class FileAnswer : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, std::string_view content) {
    auto p = dir_.path() / name;
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before anyone opens it.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  // Writes the file, opens it and answers for it. The default time is kModified; passing
  // std::nullopt means a file without a known time.
  Answer answer(const std::string& name, std::string_view content, const Fields& fields = {},
                std::optional<web::FileTime> modified = kModified) {
    auto p = write(name, content);
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    Answer a = answerFd(fd, fields, name, modified);
    ::close(fd);
    return a;
  }
  static_test::TempDir dir_;
};

constexpr std::string_view kTen = "0123456789";

struct RangeCase {
  std::string range;
  int status;
  std::string contentRange;  // empty: no Content-Range
  std::string body;
};

TEST_F(FileAnswer, RangesOnATenByteFile) {
  // "20-2" and "5-2" differ on purpose: a start at or past the size counts as no overlap before
  // the end is looked at, while a start inside the file with a smaller end is malformed.
  const RangeCase cases[] = {
      {"bytes=0-0", 206, "bytes 0-0/10", "0"},
      {"bytes=7-100", 206, "bytes 7-9/10", "789"},
      {"bytes=-3", 206, "bytes 7-9/10", "789"},
      {"bytes=-20", 206, "bytes 0-9/10", "0123456789"},
      {"bytes=4-", 206, "bytes 4-9/10", "456789"},
      {"bytes= 2 - 3 ,\t, ", 206, "bytes 2-3/10", "23"},
      {"bytes=+1-+2", 206, "bytes 1-2/10", "12"},
      {"bytes=10-", 416, "bytes */10", "invalid range: failed to overlap\n"},
      {"bytes=-0", 416, "bytes */10", "invalid range: failed to overlap\n"},
      {"bytes=20-2", 416, "bytes */10", "invalid range: failed to overlap\n"},
      {"bytes=5-2", 416, "", "invalid range\n"},
      {"items=0-1", 416, "", "invalid range\n"},
      {"Bytes=0-1", 416, "", "invalid range\n"},
      {"bytes=0", 416, "", "invalid range\n"},
      {"bytes=--1", 416, "", "invalid range\n"},
      {"bytes=-", 416, "", "invalid range\n"},
      {"bytes=x-1", 416, "", "invalid range\n"},
      {"bytes=0-99999999999999999999", 416, "", "invalid range\n"},
      {"bytes=20-,x", 416, "", "invalid range\n"},
      {"bytes=0-,0-", 200, "", "0123456789"},
      {"bytes=,", 200, "", "0123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    Answer a = answer("ten", kTen, {{"Range", c.range}});
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.header("Content-Range"), c.contentRange);
    EXPECT_EQ(a.body, c.body);
    // Holds for each status here, error texts included.
    EXPECT_EQ(a.header("Content-Length"), std::to_string(a.body.size()));
    if (c.status == 416) {
      // The answer is plain text of its own, without the file's validators.
      EXPECT_EQ(a.header("Content-Type"), "text/plain; charset=utf-8");
      // The error text carries this header so that browsers don't guess another type for it.
      EXPECT_EQ(a.header("X-Content-Type-Options"), "nosniff");
      EXPECT_FALSE(a.headers.has("Last-Modified"));
      EXPECT_FALSE(a.headers.has("Accept-Ranges"));
    } else {
      EXPECT_EQ(a.header("Accept-Ranges"), "bytes");
      EXPECT_EQ(a.header("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(a.header("Last-Modified"), kLastModified);
    }
  }
}

// On an empty file no range can overlap, yet the answer is 200 rather than 416, and the total of a
// list doesn't matter.
TEST_F(FileAnswer, WellFormedRangesOnAnEmptyFileGiveTheEmptyBody) {
  for (std::string range : {"bytes=0-0", "bytes=-5", "bytes=5-", "bytes=0-,1-2"}) {
    SCOPED_TRACE(range);
    Answer a = answer("empty", "", {{"Range", range}});
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "");
    EXPECT_EQ(a.header("Content-Length"), "0");
    EXPECT_FALSE(a.headers.has("Content-Range"));
  }
  // The header is still parsed for an empty file, so a malformed one is refused.
  EXPECT_EQ(answer("empty", "", {{"Range", "bytes=x-"}}).status, 416);
}

// The three ranges add up to 1+1+3 = 5 bytes, which fits in 10, so they are sent. They keep the
// order asked for, and 2-2 is not merged with the overlapping 1-3.
TEST_F(FileAnswer, SeveralRangesGiveAMultipartBody) {
  Answer a = answer("ten", kTen, {{"Range", "bytes=0-0,2-2,1-3"}});
  ASSERT_EQ(a.status, 206);
  std::smatch m;
  // Needs a name of its own: the match results point into this string, so it must outlive them.
  std::string type = a.header("Content-Type");
  // The boundary differs per answer, so it is read from the header and then used to build the
  // expected body.
  ASSERT_TRUE(std::regex_match(type, m, std::regex("multipart/byteranges; boundary=([0-9a-f]{60})"))) << type;
  const std::string b = m[1];
  const std::string part = "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
  // The first delimiter has no line break before it; the later ones and the closing one do. That
  // break belongs to the delimiter, not to the part's data.
  EXPECT_EQ(a.body, "--" + b + "\r\nContent-Range: bytes 0-0/10" + part + "0" +
                        "\r\n--" + b + "\r\nContent-Range: bytes 2-2/10" + part + "2" +
                        "\r\n--" + b + "\r\nContent-Range: bytes 1-3/10" + part + "123" +
                        "\r\n--" + b + "--\r\n");
  EXPECT_EQ(a.header("Content-Length"), std::to_string(a.body.size()));
  // For several ranges this header stands in each part's head instead.
  EXPECT_FALSE(a.headers.has("Content-Range"));
  EXPECT_NE(answer("ten", kTen, {{"Range", "bytes=0-0,2-2"}}).header("Content-Type"), type)
      << "each answer draws a boundary of its own";
}

struct PreconditionCase {
  const char* what;
  Fields fields;
  int status;
};

// If-Match is looked at first, and If-Unmodified-Since only without it. Then comes If-None-Match,
// with If-Modified-Since only in its absence, and last Range, guarded by If-Range. The answer has
// no entity tag set, so a concrete tag such as "x" never matches, while "*" does.
TEST_F(FileAnswer, PreconditionsInTheirOrder) {
  const PreconditionCase cases[] = {
      {"If-None-Match *", {{"If-None-Match", "*"}}, 304},
      {"If-None-Match with a tag hides If-Modified-Since",
       {{"If-None-Match", "\"x\""}, {"If-Modified-Since", kLastModified}}, 200},
      {"malformed If-None-Match lets the request through", {{"If-None-Match", "x, *"}}, 200},
      {"If-Match with a tag", {{"If-Match", "\"x\""}}, 412},
      {"If-Match with a weak tag", {{"If-Match", "W/\"x\""}}, 412},
      {"If-Match *", {{"If-Match", "*"}}, 200},
      {"If-Match list holding *", {{"If-Match", "\"a,b\", *"}}, 200},
      {"malformed If-Match", {{"If-Match", "x"}}, 412},
      {"If-Match goes before If-None-Match", {{"If-Match", "\"x\""}, {"If-None-Match", "*"}}, 412},
      {"If-Match hides If-Unmodified-Since", {{"If-Match", "*"}, {"If-Unmodified-Since", kSecondEarlier}}, 200},
      {"If-Modified-Since equal", {{"If-Modified-Since", kLastModified}}, 304},
      {"If-Modified-Since a second earlier", {{"If-Modified-Since", kSecondEarlier}}, 200},
      {"If-Modified-Since, RFC 850 form", {{"If-Modified-Since", "Sunday, 06-Nov-94 08:49:37 GMT"}}, 304},
      {"If-Modified-Since, asctime form", {{"If-Modified-Since", "Sun Nov  6 08:49:37 1994"}}, 304},
      {"If-Modified-Since unparsable", {{"If-Modified-Since", "yesterday"}}, 200},
      {"If-Unmodified-Since equal", {{"If-Unmodified-Since", kLastModified}}, 200},
      {"If-Unmodified-Since a second earlier", {{"If-Unmodified-Since", kSecondEarlier}}, 412},
      {"If-Unmodified-Since unparsable", {{"If-Unmodified-Since", "soon"}}, 200},
      {"If-Range equal", {{"If-Range", kLastModified}, {"Range", "bytes=0-0"}}, 206},
      {"If-Range a second earlier", {{"If-Range", kSecondEarlier}, {"Range", "bytes=0-0"}}, 200},
      {"If-Range with a tag", {{"If-Range", "\"x\""}, {"Range", "bytes=0-0"}}, 200},
      {"If-Range that does not hold ignores a bad Range", {{"If-Range", "\"x\""}, {"Range", "bogus"}}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = answer("ten", kTen, c.fields);
    EXPECT_EQ(a.status, c.status);
    // The file's time goes out with each of these statuses, 304 and 412 included.
    EXPECT_EQ(a.header("Last-Modified"), kLastModified);
    // Neither status has a body, so the headers that describe one must be gone too.
    if (c.status == 304 || c.status == 412) {
      EXPECT_EQ(a.body, "");
      EXPECT_FALSE(a.headers.has("Content-Type"));
      EXPECT_FALSE(a.headers.has("Content-Length"));
    } else if (c.status == 200) {
      EXPECT_EQ(a.body, kTen);
    }
  }
}

// A time of exactly 1970 counts as unknown for Last-Modified and the two date conditions.
// Otherwise If-Modified-Since with the same date would give 304 instead of 200.
TEST_F(FileAnswer, NoTimeOrTheEpochMeansNoLastModifiedAndNoDateConditions) {
  const std::string epoch = "Thu, 01 Jan 1970 00:00:00 GMT";
  // The first value is an empty optional, the second holds a zero FileTime, which is the epoch.
  for (std::optional<web::FileTime> t : {std::optional<web::FileTime>{}, std::optional(web::FileTime{})}) {
    SCOPED_TRACE(t ? "epoch" : "none");
    EXPECT_FALSE(answer("ten", kTen, {}, t).headers.has("Last-Modified"));
    EXPECT_EQ(answer("ten", kTen, {{"If-Modified-Since", epoch}}, t).status, 200);
    EXPECT_EQ(answer("ten", kTen, {{"If-Unmodified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}}, t).status, 200);
  }
  // If-Range compares any time that exists, the epoch too.
  EXPECT_EQ(answer("ten", kTen, {{"If-Range", epoch}, {"Range", "bytes=0-0"}}, web::FileTime{}).status, 206);
  // Without a time If-Range can't hold, so Range is ignored and the whole file goes out.
  EXPECT_EQ(answer("ten", kTen, {{"If-Range", epoch}, {"Range", "bytes=0-0"}}, std::nullopt).status, 200);
}

// Like PreconditionCase, but each row brings its own file time and the Last-Modified expected for
// it.
struct TimeCase {
  const char* what;
  web::FileTime modified;
  std::string lastModified;  // empty: none
  Fields fields;
  int status;
};

// A signed 64-bit count of nanoseconds from 1970 ends in 2262, so the later times here would wrap
// if they were converted to one. The comparisons must work on whole seconds over their full range.
TEST_F(FileAnswer, TimesOutsideTheUsualYearsKeepTheirTrueDate) {
  using namespace std::chrono;
  // The quarter second must not make the file newer than its own date: the "equal" row still
  // expects 304.
  const web::FileTime in2300{sys_days(2300y / January / 1) + 1h, 250'000'000};
  // Before 1970 the count of seconds is negative, but this is a real time, unlike the epoch
  // itself.
  const web::FileTime in1960{sys_days(1960y / July / 4), 0};
  const web::FileTime in12000{sys_days(year(12000) / January / 1), 0};
  // The largest second with an almost full fraction: rounding up or adding anything to it would
  // overflow.
  const web::FileTime latest{sys_seconds::max(), 999'999'999};
  const web::FileTime earliest{sys_seconds::min(), 0};
  const std::string at2300 = "Mon, 01 Jan 2300 01:00:00 GMT";
  // The last and, below it, the first date that a four-digit year can express; they are the
  // closest any request can come to the times outside.
  const std::string lastDate = "Fri, 31 Dec 9999 23:59:59 GMT";
  const std::string firstDate = "Sat, 01 Jan 0000 00:00:00 GMT";
  const TimeCase cases[] = {
      {"2300, equal", in2300, at2300, {{"If-Modified-Since", at2300}}, 304},
      {"2300, a second earlier", in2300, at2300, {{"If-Modified-Since", "Mon, 01 Jan 2300 00:59:59 GMT"}}, 200},
      {"2300, since 1994", in2300, at2300, {{"If-Modified-Since", kLastModified}}, 200},
      {"2300, unmodified since 1994", in2300, at2300, {{"If-Unmodified-Since", kLastModified}}, 412},
      {"2300, unmodified since then", in2300, at2300, {{"If-Unmodified-Since", at2300}}, 200},
      {"2300, If-Range equal", in2300, at2300, {{"If-Range", at2300}, {"Range", "bytes=0-0"}}, 206},
      {"2300, If-Range 1994", in2300, at2300, {{"If-Range", kLastModified}, {"Range", "bytes=0-0"}}, 200},
      {"1960", in1960, "Mon, 04 Jul 1960 00:00:00 GMT", {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}}, 304},
      {"1960, unmodified since 1959", in1960, "Mon, 04 Jul 1960 00:00:00 GMT",
       {{"If-Unmodified-Since", "Thu, 01 Jan 1959 00:00:00 GMT"}}, 412},
      // Past year 9999 no HTTP date can show the time, but every date is earlier than it.
      {"12000, since the last date", in12000, "", {{"If-Modified-Since", lastDate}}, 200},
      {"12000, unmodified since the last date", in12000, "", {{"If-Unmodified-Since", lastDate}}, 412},
      {"12000, If-Range", in12000, "", {{"If-Range", lastDate}, {"Range", "bytes=0-0"}}, 200},
      {"latest, since the last date", latest, "", {{"If-Modified-Since", lastDate}}, 200},
      {"latest, unmodified since the last date", latest, "", {{"If-Unmodified-Since", lastDate}}, 412},
      // Before year 0 every date is later.
      {"earliest, since the first date", earliest, "", {{"If-Modified-Since", firstDate}}, 304},
      {"earliest, unmodified since the first date", earliest, "", {{"If-Unmodified-Since", firstDate}}, 200},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = answer("ten", kTen, c.fields, c.modified);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.header("Last-Modified"), c.lastModified);
    // Checked apart from the value, because an empty string from header() doesn't show whether the
    // header was absent or sent empty.
    EXPECT_EQ(a.headers.has("Last-Modified"), !c.lastModified.empty());
  }
}

// A known extension decides without regard to case or content, so "logo.PNG" is a picture although
// it holds text. Without one, as in "page" or "trailing.", the first bytes decide: markup is found
// behind leading white space, and a zero byte makes the content binary.
TEST_F(FileAnswer, MediaTypeFromTheExtensionElseTheContent) {
  const struct {
    // "blob" is built with an explicit length of 5, since a plain literal would end at its zero
    // byte.
    std::string name, content, type;
  } cases[] = {
      {"logo.PNG", "not really a picture", "image/png"},
      {"site.css", "", "text/css; charset=utf-8"},
      {"page", "\n <!doctype html><p>hi", "text/html; charset=utf-8"},
      {"empty", "", "text/plain; charset=utf-8"},
      {"blob", std::string("ab\0cd", 5), "application/octet-stream"},
      {"trailing.", "plain", "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = answer(c.name, c.content);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Content-Type"), c.type);
    EXPECT_EQ(a.body, c.content) << "sniffing goes back to the start";
  }
}

TEST_F(FileAnswer, BodyGoesOutInPiecesOfAtMost32KiB) {
  std::string content(100000, '\0');
  // The letters repeat every 26 bytes and 32768 leaves 8 over, so each full piece starts 8 letters
  // further on. A piece sent twice or out of order would change the body.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  Answer a = answer("big.css", content);
  EXPECT_EQ(a.body, content);
  // Three full pieces make 98304 bytes, which leaves 1696 of the 100000.
  EXPECT_EQ(a.pieces, (std::vector<std::size_t>{32768, 32768, 32768, 1696}));

  // Both ends count, so 1-70000 is 70000 bytes, starting at the second one.
  Answer r = answer("big.css", content, {{"Range", "bytes=1-70000"}});
  EXPECT_EQ(r.body, content.substr(1, 70000));
  // For a range just the upper bound on each piece is checked, not the exact split.
  for (std::size_t n : r.pieces) EXPECT_LE(n, web::kFilePieceSize);
}

// A pipe can be read but not seeked. One name has an extension that gives the type, the other
// would need its content sniffed; both must end in the same 500.
TEST_F(FileAnswer, AFileThatCannotSeekGetsA500) {
  for (std::string name : {"pipe.css", "pipe"}) {
    SCOPED_TRACE(name);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // Five bytes fit in the pipe's buffer, so the write doesn't block although nobody is reading
    // yet.
    ASSERT_EQ(::write(p[1], "hello", 5), 5);
    ::close(p[1]);
    // The write end is closed already, so a read would come to an end instead of waiting for more.
    Answer a = answerFd(p[0], {}, name, kModified);
    ::close(p[0]);
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.body, "seeker can't seek\n");
    // The 17 characters of the message and its line break.
    EXPECT_EQ(a.header("Content-Length"), "18");
    EXPECT_EQ(a.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(a.header("X-Content-Type-Options"), "nosniff");
    // A time was passed in, but the error text is not the file and must not carry its date.
    EXPECT_FALSE(a.headers.has("Last-Modified"));
  }
}

}  // namespace
