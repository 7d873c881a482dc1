/*
 * Covers the request log from single values up to the middleware, without a network. The first
 * tests build whole lines from a filled record at a fixed time and check their members, widths and
 * allocations. The next ones check the two escaping rules and the choice of the client address.
 * The last group runs the middleware around small handlers on a recording writer. There the line
 * goes to captureLine, which keeps it in gLines and returns gWriteResult, and runLogged hands back
 * the answer, the line and the middleware's own result together.
 */
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "request_log/request_log_line.h"
#include "request_log/request_logger.h"
#include "server/routing/server_answers.h"
#include "tests/request_log/log_line_text.h"
#include "tests/routing/allocation_counter.h"
#include "tests/routing/routing_support.h"
#include "text/json_text.h"

namespace request_log_test {
namespace {

using namespace std::chrono_literals;
using logging::RequestLogRecord;

// 2024-05-01T09:30:12.5Z
const auto kNoon = std::chrono::system_clock::time_point(1714555812s + 500ms);

// The time member is written in the local zone, so the expected Z endings need TZ to be UTC. The
// setting stays in place after the test.
class UtcZone : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

std::string buildLine(const RequestLogRecord& r) {
  // One layout serves all calls, since build takes everything that varies as arguments.
  static const logging::RequestLogLayout layout;
  std::string line;
  layout.build(r, kNoon, line);
  return line;
}

using LogLine = UtcZone;

TEST_F(LogLine, ThirteenMembersInOrder) {
  RequestLogRecord r;
  r.id = "req-1";
  r.remoteIp = "192.0.2.7";
  r.host = "example.com:1337";
  r.method = "GET";
  r.uri = "/?q=a%20b&x=1";
  r.userAgent = "curl/8";
  r.status = 404;
  r.error = "code=404, message=Not Found";
  r.latency = 1500ns;
  r.bytesIn = 7;
  r.bytesOut = 24;
  // Status, latency and byte counts are bare numbers while the other members are strings. The 1500
  // ns appear twice, as 1500 and as 1.5µs, and the newline is part of the built line.
  EXPECT_EQ(buildLine(r),
            "{\"time\":\"2024-05-01T09:30:12.5Z\",\"id\":\"req-1\",\"remote_ip\":\"192.0.2.7\","
            "\"host\":\"example.com:1337\",\"method\":\"GET\",\"uri\":\"/?q=a%20b&x=1\",\"user_agent\":\"curl/8\","
            "\"status\":404,\"error\":\"code=404, message=Not Found\",\"latency\":1500,"
            "\"latency_human\":\"1.5\xc2\xb5s\",\"bytes_in\":7,\"bytes_out\":24}\n");
}

TEST_F(LogLine, EmptyValuesStayEmptyStrings) {
  // A default record already has status 200; its other members are empty or zero.
  EXPECT_EQ(buildLine(RequestLogRecord{}),
            "{\"time\":\"2024-05-01T09:30:12.5Z\",\"id\":\"\",\"remote_ip\":\"\",\"host\":\"\",\"method\":\"\","
            "\"uri\":\"\",\"user_agent\":\"\",\"status\":200,\"error\":\"\",\"latency\":0,\"latency_human\":\"0s\","
            "\"bytes_in\":0,\"bytes_out\":0}\n");
}

TEST_F(LogLine, LatencyInNanosecondsAndAsADurationText) {
  struct Row {
    std::chrono::nanoseconds d;
    std::string_view members;
  } rows[] = {
      {0ns, "\"latency\":0,\"latency_human\":\"0s\""},
      {850ns, "\"latency\":850,\"latency_human\":\"850ns\""},
      {1500ns, "\"latency\":1500,\"latency_human\":\"1.5\xc2\xb5s\""},
      {2003451ns, "\"latency\":2003451,\"latency_human\":\"2.003451ms\""},
      {1500ms, "\"latency\":1500000000,\"latency_human\":\"1.5s\""},
      {62500ms, "\"latency\":62500000000,\"latency_human\":\"1m2.5s\""},
      {1h, "\"latency\":3600000000000,\"latency_human\":\"1h0m0s\""},
      {1002100us, "\"latency\":1002100000,\"latency_human\":\"1.0021s\""},
  };
  for (const auto& row : rows) {
    RequestLogRecord r;
    r.latency = row.d;
    EXPECT_NE(buildLine(r).find(row.members), std::string::npos) << row.members;
  }
}

// The line's buffer is the only allocation, even when every value byte needs the longest
// escape.
TEST_F(LogLine, OneAllocationForTheWholeLine) {
  std::string controls(300, '\x01'), badUtf8(300, '\xff');
  RequestLogRecord r;
  r.id = r.remoteIp = r.host = r.method = r.uri = r.userAgent = controls;
  r.error = badUtf8;
  // The numbers are chosen for their width as well: this status takes 11 characters and INT64_MIN
  // takes 20.
  r.status = -2147483647;
  r.latency = std::chrono::nanoseconds(INT64_MAX);
  r.bytesIn = r.bytesOut = INT64_MIN;
  // The layout must exist before the counter is read, or what its construction allocates would be
  // counted too.
  static const logging::RequestLogLayout layout;
  std::string line;
  long before = alloc_test::allocationCount();
  layout.build(r, std::chrono::system_clock::now(), line);
  // `line` starts out empty, so one allocation means that the space reserved at the start was
  // enough. A second one would mean that the buffer had to grow.
  EXPECT_EQ(alloc_test::allocationCount() - before, 1);
  EXPECT_EQ(line.back(), '\n');
}

// Views with an explicit length let a row hold a NUL byte.
struct EscapeRow {
  std::string_view in, out;
};

std::string requestValue(std::string_view s) {
  std::string out;
  logging::appendRequestValue(out, s);
  return out;
}

TEST(RequestValueRule, ByteForByte) {
  const EscapeRow rows[] = {
      {"Mozilla/5.0 (X11)", "Mozilla/5.0 (X11)"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"back\\slash", "back\\\\slash"},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {std::string_view("\0\x01\x07\x0b\x1b\x1f", 6), "\\u0000\\u0001\\u0007\\u000b\\u001b\\u001f"},
      {" \x7f", " \x7f"},                                   // DEL is not below U+0020
      {"<a href='x'>&amp;</a>", "<a href='x'>&amp;</a>"},   // no HTML escaping here
      {"caf\xc3\xa9 \xe2\x80\xa8 \xff\xc0", "caf\xc3\xa9 \xe2\x80\xa8 \xff\xc0"},  // 0x80 and above unchanged
  };
  for (const auto& r : rows) EXPECT_EQ(requestValue(r.in), r.out) << r.in;
}

std::string errorText(std::string_view s) {
  std::string out;
  text::appendJsonHtmlSafe(out, s);
  return out;
}

TEST(ErrorRule, HtmlSafeJsonStringContent) {
  const EscapeRow rows[] = {
      {"code=404, message=Not Found", "code=404, message=Not Found"},
      {"template: \"index\" <b>", "template: \\\"index\\\" \\u003cb\\u003e"},
      {"a&b\\c", "a\\u0026b\\\\c"},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {std::string_view("\0\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
      {"\x7f", "\x7f"},
      {"\xe2\x80\xa8|\xe2\x80\xa9|\xe2\x80\xaa", "\\u2028|\\u2029|\xe2\x80\xaa"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"\xff", "\\ufffd"},
      {"\xe2\x82", "\\ufffd\\ufffd"},              // truncated: once per byte
      {"\xc0\xaf", "\\ufffd\\ufffd"},              // overlong form
      {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},  // surrogate
      {"\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},  // above U+10FFFF
  };
  for (const auto& r : rows) EXPECT_EQ(errorText(r.in), r.out) << r.in;
}

// `loopback` is set apart from `peerIp` because the rule goes by the request's flag. `headers`
// keeps its order, which matters when a name occurs twice.
struct AddressRow {
  const char* name;
  bool loopback;
  std::vector<std::pair<std::string_view, std::string_view>> headers;
  std::string_view peerIp, want;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AddressRow. Without it a failure would print the row as raw bytes.
void PrintTo(const AddressRow& r, std::ostream* os) { *os << r.name; }

class RemoteIp : public ::testing::TestWithParam<AddressRow> {};

TEST_P(RemoteIp, Rule) {
  const AddressRow& row = GetParam();
  web::Request req;
  req.peerLoopback = row.loopback;
  req.peerIp = row.peerIp;
  for (auto [n, v] : row.headers) req.headers.add(n, v);
  EXPECT_EQ(logging::clientAddress(req), row.want);
}

using H = std::vector<std::pair<std::string_view, std::string_view>>;

INSTANTIATE_TEST_SUITE_P(
    Rows, RemoteIp,
    ::testing::Values(
        AddressRow{"BracketedFirstOfList", true, H{{"X-Forwarded-For", "[2001:db8::1], 10.0.0.1"}}, "127.0.0.1",
                   "2001:db8::1"},
        AddressRow{"BracketsKeptWithoutComma", true, H{{"X-Forwarded-For", "[2001:db8::1]"}}, "127.0.0.1",
                   "[2001:db8::1]"},
        AddressRow{"FirstOfListTrimmed", true, H{{"X-Forwarded-For", "192.0.2.7 , 10.0.0.1"}}, "127.0.0.1",
                   "192.0.2.7"},
        AddressRow{"UnicodeWhiteSpaceTrimmed", true, H{{"X-Forwarded-For", "\t192.0.2.7\xc2\xa0,x"}}, "127.0.0.1",
                   "192.0.2.7"},
        AddressRow{"LeadingCommaTakesWholeValue", true, H{{"X-Forwarded-For", ",10.0.0.1"}}, "127.0.0.1",
                   ",10.0.0.1"},
        AddressRow{"NameInAnyCase", true, H{{"x-forwarded-for", "192.0.2.8"}}, "127.0.0.1", "192.0.2.8"},
        AddressRow{"FirstFieldCounts", true, H{{"X-Forwarded-For", "192.0.2.1"}, {"X-Forwarded-For", "192.0.2.2"}},
                   "127.0.0.1", "192.0.2.1"},
        AddressRow{"ForwardedBeforeRealIp", true, H{{"X-Real-Ip", "192.0.2.9"}, {"X-Forwarded-For", "192.0.2.7"}},
                   "127.0.0.1", "192.0.2.7"},
        AddressRow{"RealIpBracketsRemoved", true, H{{"X-Real-Ip", "[::1]"}}, "127.0.0.1", "::1"},
        AddressRow{"EmptyForwardedFallsToRealIp", true, H{{"X-Forwarded-For", ""}, {"X-Real-Ip", "192.0.2.9"}},
                   "127.0.0.1", "192.0.2.9"},
        AddressRow{"NeitherHeader", true, H{}, "127.0.0.1", "127.0.0.1"},
        AddressRow{"NeitherHeaderV6", true, H{}, "::1", "::1"},
        // Forwarding headers from a peer that is not on this host are ignored.
        AddressRow{"RemotePeerForwardedIgnored", false, H{{"X-Forwarded-For", "10.9.9.9"}}, "203.0.113.9",
                   "203.0.113.9"},
        AddressRow{"RemotePeerRealIpIgnored", false, H{{"X-Real-Ip", "10.9.9.9"}}, "2001:db8::5", "2001:db8::5"}));

// The middleware around a handler, on a recording writer, with the line captured.
std::vector<std::string> gLines;
// What captureLine returns to the logger: 0 for success, otherwise an errno value. A test that
// changes it must set it back to 0.
int gWriteResult = 0;
int captureLine(std::string_view line) {
  // The text is copied, so it can be read after the logger's own buffer is gone.
  gLines.emplace_back(line);
  return gWriteResult;
}

web::WebServer& server() {
  // Built on first use and shared by every context in these tests.
  static web::WebServer s;
  return s;
}

struct Logged {
  // What the middleware returned, which can differ from the handler's error: an error that was
  // answered or logged does not show up here.
  web::Error result;
  std::string line;  // the one line written, without times
  int status;
  std::string body;
};

Logged runLogged(web::Request req, web::Handler handler) {
  // Lines of an earlier run would otherwise count towards the single line expected below.
  gLines.clear();
  static_test::RecordingWriter writer;
  web::RequestContext ctx(server(), req, writer);
  web::Middleware mw = logging::requestLogger(captureLine);
  web::Error result = static_test::run(mw(ctx, handler));
  EXPECT_EQ(gLines.size(), 1u) << "one write per line";
  // The check above does not stop the function, which must return a value, so a missing line
  // becomes an empty text here.
  std::string line = gLines.empty() ? "" : gLines[0];
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  return Logged{result, withoutTimes(line), writer.status(), writer.body};
}

web::Request sample(std::string_view method = "GET", std::string_view target = "/x") {
  web::Request r = routing_test::request(method, target);
  // The expected lines contain this host, so it is fixed here.
  r.host = "localhost:1337";
  return r;
}

TEST(RequestLogger, AHandlerThatCommitsAndThenFailsKeepsItsAnswerAndTheLineShowsTheError) {
  // Once SendText has committed the 202, the error that follows can no longer change the answer.
  // It appears in the line alone, with < and > escaped by the rule for errors.
  Logged run = runLogged(sample(), [](web::RequestContext& ctx) -> asio::awaitable<web::Error> {
    co_await ctx.SendText(202, "partial");
    co_return web::Error("render: \"form\" <broken>");
  });
  EXPECT_FALSE(run.result) << "the handler's error goes no further";
  EXPECT_EQ(run.status, 202);
  EXPECT_EQ(run.body, "partial");
  // The 7 bytes out are the body "partial", the one thing that was sent.
  EXPECT_EQ(run.line,
            "{\"time\":\"T\",\"id\":\"\",\"remote_ip\":\"127.0.0.1\",\"host\":\"localhost:1337\",\"method\":\"GET\","
            "\"uri\":\"/x\",\"user_agent\":\"\",\"status\":202,\"error\":\"render: \\\"form\\\" \\u003cbroken\\u003e\","
            "\"latency\":N,\"latency_human\":\"H\",\"bytes_in\":0,\"bytes_out\":7}\n");
}

TEST(RequestLogger, TheErrorIsAnsweredBeforeTheLine) {
  // The handler only returns an error. The line can show 404 and the 24 bytes of the JSON body
  // because the middleware has that error answered first and builds the line afterwards.
  Logged run = runLogged(sample(), web::handleNotFound);
  EXPECT_EQ(run.status, 404);
  EXPECT_EQ(run.body, "{\"message\":\"Not Found\"}\n");
  EXPECT_NE(run.line.find("\"status\":404,\"error\":\"code=404, message=Not Found\""), std::string::npos) << run.line;
  EXPECT_NE(run.line.find("\"bytes_out\":24}"), std::string::npos) << run.line;
}

TEST(RequestLogger, HeadWithoutTheMethodLogs405AndNoBytes) {
  web::Request req = sample("HEAD", "/");
  // The error is answered as for any other method, but a HEAD answer carries no body, so the bytes
  // out stay at 0.
  Logged run = runLogged(req, web::handleMethodNotAllowed);
  EXPECT_EQ(run.status, 405);
  EXPECT_NE(run.line.find("\"method\":\"HEAD\""), std::string::npos) << run.line;
  EXPECT_NE(run.line.find("\"status\":405,\"error\":\"code=405, message=Method Not Allowed\""), std::string::npos);
  EXPECT_NE(run.line.find("\"bytes_out\":0}"), std::string::npos) << run.line;
}

TEST(RequestLogger, NothingWrittenLogsStatus200) {
  // The handler neither answers nor fails, and the line then shows the default status of 200.
  Logged run = runLogged(sample(), [](web::RequestContext&) -> asio::awaitable<web::Error> { co_return web::Error{}; });
  EXPECT_NE(run.line.find("\"status\":200,\"error\":\"\""), std::string::npos) << run.line;
}

TEST(RequestLogger, RequestValuesFromHeadersAndTheDeclaredLength) {
  web::Request req = sample("POST", "/?q=a%20b&x=1");
  // The name is in lower case on purpose, as header names match in any case.
  req.headers.add("user-agent", "bot \"x\"\\\t1");
  req.headers.add("X-Request-Id", "abc-123");
  req.headers.add("X-Forwarded-For", "192.0.2.7, 10.0.0.1");
  // The logged count comes from this declared length; the handler reads no body.
  req.contentLength = 7;
  Logged run = runLogged(req, [](web::RequestContext&) -> asio::awaitable<web::Error> { co_return web::Error{}; });
  EXPECT_EQ(run.line,
            "{\"time\":\"T\",\"id\":\"abc-123\",\"remote_ip\":\"192.0.2.7\",\"host\":\"localhost:1337\","
            "\"method\":\"POST\",\"uri\":\"/?q=a%20b&x=1\",\"user_agent\":\"bot \\\"x\\\"\\\\\\t1\",\"status\":200,"
            "\"error\":\"\",\"latency\":N,\"latency_human\":\"H\",\"bytes_in\":7,\"bytes_out\":0}\n");
}

TEST(RequestLogger, IdFromTheResponseWhenTheRequestHasNoneOrAnEmptyOne) {
  auto setsId = [](web::RequestContext& ctx) -> asio::awaitable<web::Error> {
    // The handler sets the id while it runs, so the logger has to look at the response headers
    // after the handler has returned.
    ctx.response.headers().set("X-Request-Id", "from-response");
    co_return web::Error{};
  };
  web::Request empty = sample();
  // An empty id in the request counts as none, so the response's id is used just as when the
  // header is absent.
  empty.headers.add("X-Request-Id", "");
  EXPECT_NE(runLogged(empty, setsId).line.find("\"id\":\"from-response\""), std::string::npos);
  EXPECT_NE(runLogged(sample(), setsId).line.find("\"id\":\"from-response\""), std::string::npos);
}

TEST(RequestLogger, AFailedWriteIsReturned) {
  gWriteResult = EPIPE;
  Logged run = runLogged(sample(), web::handleNotFound);
  // Reset before the checks, because a failing ASSERT_TRUE leaves the test at once and later tests
  // would then see failing writes.
  gWriteResult = 0;
  // The handler's 404 was answered and goes no further, so the error returned here is the one from
  // writing the line, with the errno value turned into text.
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.result.text(), "write /dev/stdout: broken pipe");
}

}  // namespace
}  // namespace request_log_test
