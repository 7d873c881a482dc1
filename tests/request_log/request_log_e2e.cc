// The request log on the wire: the line each routed request gets on standard output.
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/request_log/log_line_text.h"
#include "tests/support/e2e.h"

namespace request_log_test {
namespace {

using namespace e2e;

Server::Options viewsOnly() {
  Server::Options o;
  o.copy = {"views"};
  return o;
}

// The request log lines so far (the start-up lines do not begin with {"time").
std::vector<std::string> logLines(const Server& s) {
  // Server log lines also begin with {"time":, so the remote_ip member is what tells a request's
  // line from them.
  std::vector<std::string> lines;
  for (const std::string& line : s.outLines())
    if (line.starts_with("{\"time\":") && line.find("\"remote_ip\"") != std::string::npos) lines.push_back(line);
  return lines;
}

// Sends `raw` on a connection of its own and returns the masked log line it produced.
std::string loggedLine(const Server& s, std::string_view raw, bool head = false, bool ipv6 = false) {
  // Counting first makes the new line recognisable. No earlier request may still have its line
  // under way, or that line would be taken for this one's.
  std::size_t before = logLines(s).size();
  int fd = connectTo(ipv6);
  if (fd < 0) return "no connection";
  sendAll(fd, raw);
  readResponse(fd, head);
  ::close(fd);
  // The client can have its answer before the log line has come through, so this polls for up to
  // 500 times 10 ms, about 5 s.
  for (int i = 0; i < 500 && logLines(s).size() <= before; ++i) std::this_thread::sleep_for(10ms);
  std::vector<std::string> lines = logLines(s);
  // Anything but exactly one new line returns a text such as "lines: 0", which matches no expected
  // line and shows the count in the failure.
  return lines.size() == before + 1 ? withoutTimes(lines.back()) : "lines: " + std::to_string(lines.size() - before);
}

// Each field in `headers` must end with its own CRLF, because the Connection field follows
// directly.
std::string request(std::string_view method, std::string_view target, std::string_view headers = {}) {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: localhost\r\n" + std::string(headers) +
         "Connection: close\r\n\r\n";
}

TEST(RequestLogWire, NotFoundMethodNotAllowedOnHeadAndOptions) {
  Server s(viewsOnly());
  // The 24 bytes out are the answer's JSON body, {"message":"Not Found"}, which is 23 bytes, and
  // its newline.
  EXPECT_EQ(loggedLine(s, request("GET", "/nowhere")),
            maskedLine("", "127.0.0.1", "localhost", "GET", "/nowhere", "", 404, "code=404, message=Not Found", 0, 24));
  // The reader must know that this is a HEAD request, since no body follows the head, and the line
  // counts 0 bytes out for the same reason.
  EXPECT_EQ(loggedLine(s, request("HEAD", "/"), true),
            maskedLine("", "127.0.0.1", "localhost", "HEAD", "/", "", 405, "code=405, message=Method Not Allowed", 0, 0));
  EXPECT_EQ(loggedLine(s, request("OPTIONS", "/guestbook")),
            maskedLine("", "127.0.0.1", "localhost", "OPTIONS", "/guestbook", "", 204, "", 0, 0));
}

TEST(RequestLogWire, ARenderedPageWithRequestValues) {
  Server s(viewsOnly());
  // The page is fetched once to learn its size, which is the bytes_out expected of the second
  // request. The query there must not change the length of the page.
  Response page = roundTrip(request("GET", "/"));
  ASSERT_EQ(page.status, 200);
  // The page's own line may still be on its way through the pipe; count from after it.
  for (int i = 0; i < 500 && logLines(s).empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(loggedLine(s, request("GET", "/?q=a%20b&x=1",
                                  "User-Agent: bot \"x\"\\\t1\r\nX-Request-Id: abc-123\r\n"
                                  "X-Forwarded-For: [2001:db8::1], 10.0.0.1\r\n")),
            maskedLine("abc-123", "2001:db8::1", "localhost", "GET", "/?q=a%20b&x=1", "bot \\\"x\\\"\\\\\\t1", 200, "", 0,
                       static_cast<long>(page.body.size())));
}

// The e2e client is on loopback, so the forwarding headers count (a peer elsewhere is a unit test).
TEST(RequestLogWire, ClientAddressFromAProxyOnThisHost) {
  Server s(viewsOnly());
  auto ip = [&](std::string_view headers, bool ipv6 = false) {
    std::string line = loggedLine(s, request("GET", "/nowhere", headers), false, ipv6);
    std::size_t at = line.find("\"remote_ip\":\"");
    // The key with its opening quote, "remote_ip":", is 13 characters long, and the address runs
    // from there to the next quote. If the key is missing, the whole line is returned so that the
    // failure shows it.
    return at == std::string::npos ? line : line.substr(at + 13, line.find('"', at + 13) - at - 13);
  };
  // Brackets stay on a lone X-Forwarded-For value, while a lone X-Real-Ip value loses them, as the
  // ::1 case below shows.
  EXPECT_EQ(ip("X-Forwarded-For: [2001:db8::1]\r\n"), "[2001:db8::1]");
  EXPECT_EQ(ip("X-Forwarded-For: 192.0.2.7 , 10.0.0.1\r\n"), "192.0.2.7");
  EXPECT_EQ(ip("X-Real-Ip: [::1]\r\n"), "::1");
  EXPECT_EQ(ip(""), "127.0.0.1");
  // The IPv6 case runs only where a connection over IPv6 succeeds, so a host without it still
  // passes.
  if (int fd = connectTo(true); fd >= 0) {
    ::close(fd);
    EXPECT_EQ(ip("", true), "::1");
  }
}

TEST(RequestLogWire, BytesInIsTheDeclaredLength) {
  Server s(viewsOnly());
  // The body goes after the blank line that ends the request text. Leading zeros do not matter:
  // 007 is logged as the number 7.
  std::string declared = loggedLine(s, request("POST", "/nowhere", "Content-Length: 007\r\n") + "1234567");
  EXPECT_NE(declared.find("\"bytes_in\":7,"), std::string::npos) << declared;
  // A chunked body declares no length in advance, so the line says 0 although 7 bytes of content
  // are sent.
  std::string chunked =
      loggedLine(s, request("POST", "/nowhere", "Transfer-Encoding: chunked\r\n") + "7\r\n1234567\r\n0\r\n\r\n");
  EXPECT_NE(chunked.find("\"bytes_in\":0,"), std::string::npos) << chunked;
}

TEST(RequestLogWire, TimeIsAnRfc3339Text) {
  Server s(viewsOnly());
  roundTrip(request("GET", "/nowhere"));
  ASSERT_TRUE(s.waitForOut("\"uri\":\"/nowhere\""));
  std::vector<std::string> lines = logLines(s);
  ASSERT_EQ(lines.size(), 1u);
  // A fraction has at most nine digits and may not end in 0, and a whole second has no fraction at
  // all.
  static const std::regex shape(R"re(^\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?(Z|[+-]\d\d:\d\d)","id")re");
  EXPECT_TRUE(std::regex_search(lines[0], shape)) << lines[0];
}

TEST(RequestLogWire, ADeleteLogsItsWait) {
  Server s(viewsOnly());
  roundTrip(request("DELETE", "/guestbook/1"));
  ASSERT_TRUE(s.waitForOut("\"uri\":\"/guestbook/1\""));
  std::string line = logLines(s).back();
  std::smatch m;
  // The human form must start with 1 and end in s, which puts the wait from 1 s to just under 2 s.
  // The check below asks the same lower bound, 1000000000 ns, of the plain number.
  ASSERT_TRUE(std::regex_search(line, m, std::regex(R"re("latency":(\d+),"latency_human":"1(\.\d+)?s")re"))) << line;
  EXPECT_GE(std::stoll(m[1]), 1000000000) << line;
}

TEST(RequestLogWire, RequestsTheServerRejectsGetNoLine) {
  Server s(viewsOnly());
  Response bad = roundTrip("GET\r\n\r\n");
  EXPECT_EQ(bad.status, 400);
  roundTrip(request("OPTIONS", "*"));
  // This request acts as a marker. Once its line is out, lines for the two requests before it
  // would be there too, so a count of one shows that they got none.
  roundTrip(request("GET", "/last"));
  ASSERT_TRUE(s.waitForOut("\"uri\":\"/last\""));
  std::vector<std::string> lines = logLines(s);
  ASSERT_EQ(lines.size(), 1u) << lines[0];
}

// Many loops write their lines at once: into a pipe, where a turn's batch beyond PIPE_BUF goes
// out under a lock, and into a regular file, where batches go out without one. Every line
// arrives whole, exactly once. Pipelined requests give each loop turn several long lines.
class LinesStayWhole : public ::testing::TestWithParam<bool> {};

TEST_P(LinesStayWhole, WhenManyConnectionsLogAtOnce) {
  Server::Options o = viewsOnly();
  o.stdoutFile = GetParam();
  Server s(o);
  // That makes 960 lines. With the padding each is over 1500 bytes, so three lines in one batch
  // already exceed the 4096 bytes of PIPE_BUF on Linux.
  constexpr int kClients = 24, kRequests = 40;
  const std::string pad(1500, 'p');
  // Client and request number make each URI unique, so a lost or repeated line can be traced to
  // its request.
  auto uri = [&](int c, int r) { return "/c" + std::to_string(c) + "-r" + std::to_string(r) + "-" + pad; };
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      int fd = connectTo();
      // A client that cannot connect sends nothing, and the test then fails on the count of URIs.
      if (fd < 0) return;
      std::string burst;
      for (int r = 0; r < kRequests; ++r) burst += "GET " + uri(c, r) + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
      sendAll(fd, burst);
      // All answers are read before the close, so the server is not cut off in the middle of the
      // burst.
      for (int r = 0; r < kRequests; ++r) readResponse(fd);
      ::close(fd);
    });
  for (std::thread& t : clients) t.join();
  for (int i = 0; i < 1000 && logLines(s).size() < kClients * kRequests; ++i) std::this_thread::sleep_for(10ms);

  std::map<std::string, int> seen;
  for (const std::string& line : logLines(s)) {
    std::string masked = withoutTimes(line);
    // The 7 is the length of "uri":" with its quotes.
    std::size_t from = masked.find("\"uri\":\"") + 7;
    std::string u = masked.substr(from, masked.find('"', from) - from);
    // The URI found in the line goes into the expected text, so a line that was cut or mixed with
    // another differs somewhere and fails.
    EXPECT_EQ(masked, maskedLine("", "127.0.0.1", "localhost", "GET", u, "", 404, "code=404, message=Not Found", 0, 24));
    ++seen[u];
  }
  // The number of different URIs is checked before the loop below, whose seen[...] would insert a
  // zero entry for a missing one.
  ASSERT_EQ(seen.size(), std::size_t{kClients * kRequests});
  for (int c = 0; c < kClients; ++c)
    for (int r = 0; r < kRequests; ++r) EXPECT_EQ(seen[uri(c, r)], 1) << c << " " << r;
}

INSTANTIATE_TEST_SUITE_P(Output, LinesStayWhole, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "RegularFile" : "Pipe"; });

}  // namespace
}  // namespace request_log_test
