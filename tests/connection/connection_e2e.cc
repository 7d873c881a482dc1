// The connection layer of the real binary over raw sockets: the server's own answers byte for
// byte, framing, persistence, pipelining and request bodies.

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include <gtest/gtest.h>

#include "tests/connection/wire.h"
#include "tests/support/e2e.h"

namespace {

using namespace e2e;
using conn_test::closedByServer;
using conn_test::request;
using conn_test::staysSilent;

// The index page is 2,045 bytes plus one byte per entry: 2,047 with the two sample entries, and
// every POST "/guestbook" adds one.
constexpr int kPagePadding = 2045;

// Replaces the real views with tiny ones whose output size is predictable: "index" is the padding
// plus one "y" per entry, and "oob-entry" shows the name that a posted form delivered.
Server::Options fixture() {
  Server::Options o;
  o.copy = {};
  o.prepare = [](const fs::path& dir) {
    fs::create_directories(dir / "views");
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next step.
    std::ofstream(dir / "views" / "page.html")
        << "{% define \"index\" %}" << std::string(kPagePadding, 'p')
        << "{% for e in Data.Entries %}y{% end %}{% end %}{% define \"form\" %}{% end %}"
           "{% define \"oob-entry\" %}<li>{{ Name }}</li>{% end %}";
    fs::create_directories(dir / "css");
    std::ofstream(dir / "css" / "big.css") << std::string(5000, 'c');
  };
  return o;
}

// The common tail of the server's own failure answers, blank line included, so a body can be
// appended directly. It has no Content-Length; the close of the connection ends the body.
const std::string kHead = "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";

// Lines of the request log (every JSON line has "uri").
std::size_t logLines(const Server& s) {
  std::size_t n = 0;
  for (const std::string& line : s.outLines())
    if (line.find("\"uri\":") != std::string::npos) ++n;
  return n;
}

// Builds a form post whose Content-Length is computed from the body. The extra text goes straight
// into the header block, so it must consist of whole lines ending in CRLF.
std::string form(std::string_view body, std::string_view extra = {}) {
  return request("POST", "/guestbook",
                 "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\n" + std::string(extra),
                 body);
}

// One connection that lasts for the scope, so several requests can be asked over it in turn; a
// second successful ask() shows that the server kept it open.
struct Client {
  int fd = connectTo();
  ~Client() { ::close(fd); }
  Response ask(const std::string& raw, bool head = false) {
    // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot be used in a
    // function that returns a Response.
    EXPECT_TRUE(sendAll(fd, raw));
    return readResponse(fd, head);
  }
};

// Sends ten bad requests on separate connections and then one cut-off request, comparing the raw
// bytes that come back. The one good request at the end gives the log something to show, so the
// count proves that none of the others was logged.
TEST(OwnAnswers, EachFailureRowByteForByteAndNoLogLine) {
  Server s(fixture());
  struct Row {
    const char* name;
    std::string request;
    std::string answer;
  } rows[] = {
      {"missing Host", "GET / HTTP/1.1\r\n\r\n",
       "HTTP/1.1 400 Bad Request: missing required Host header\r\n" + kHead + "400 Bad Request: missing required Host header"},
      {"malformed Host", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n",
       "HTTP/1.1 400 Bad Request: malformed Host header\r\n" + kHead + "400 Bad Request: malformed Host header"},
      {"invalid header name", "GET / HTTP/1.1\r\nHost: x\r\nBad Name: y\r\n\r\n",
       "HTTP/1.1 400 Bad Request: invalid header name\r\n" + kHead + "400 Bad Request: invalid header name"},
      {"invalid header value", "GET / HTTP/1.1\r\nHost: x\r\nX: a\x01z\r\n\r\n",
       "HTTP/1.1 400 Bad Request: invalid header value\r\n" + kHead + "400 Bad Request: invalid header value"},
      {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: x\r\n\r\n",
       "HTTP/1.1 505 HTTP Version Not Supported: unsupported protocol version\r\n" + kHead +
           "505 HTTP Version Not Supported: unsupported protocol version"},
      {"unknown coding", "POST /guestbook HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n",
       "HTTP/1.1 501 Not Implemented\r\n" + kHead + "Unsupported transfer encoding"},
      {"two codings", "POST /guestbook HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
       "HTTP/1.1 501 Not Implemented\r\n" + kHead + "Unsupported transfer encoding"},
      {"garbage", "GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n" + kHead + "400 Bad Request"},
      {"bad escape", "GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n" + kHead + "400 Bad Request"},
      {"different lengths", "POST /guestbook HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n" + kHead + "400 Bad Request"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int fd = connectTo();
    ASSERT_TRUE(sendAll(fd, row.request));
    // Reading up to the close checks two things at once: the exact bytes, and that the server ends
    // the connection.
    EXPECT_EQ(readUntilClose(fd), row.answer);
    ::close(fd);
  }
  // End of input before a whole request: no answer at all.
  int fd = connectTo();
  // The blank line that would end the header block is left out. Shutting down the write side then
  // signals end of input while the socket can still receive.
  ASSERT_TRUE(sendAll(fd, "GET / HTTP/1.1\r\nHost: x\r\n"));
  ::shutdown(fd, SHUT_WR);
  EXPECT_EQ(readUntilClose(fd), "");
  ::close(fd);

  // A routed request afterwards is the first to be logged.
  EXPECT_EQ(roundTrip(get("/")).status, 200);
  // The log comes from another process, so wait for its output before counting lines.
  ASSERT_TRUE(s.waitForLines(11));
  EXPECT_EQ(logLines(s), 1u) << s.out();
}

// Pins the limit from both sides: a head of exactly 1,052,672 bytes is served, one 100 bytes
// longer is refused.
TEST(OwnAnswers, HeadBlockOverTheLimitGets431) {
  Server s(fixture());
  constexpr std::size_t kLimit = 1'048'576 + 4'096;
  auto withField = [](std::size_t total) {
    std::string h = "GET / HTTP/1.1\r\nHost: x\r\nX-Big: ";
    // Fills up to the exact total: the text so far is 32 bytes and the closing CRLF pair takes 4,
    // so at the limit 1,052,636 letters are added.
    h.append(total - h.size() - 4, 'a');
    return h + "\r\n\r\n";
  };
  // Exactly at the limit: served.
  {
    Client c;
    Response r = c.ask(withField(kLimit));
    EXPECT_EQ(r.status, 200);
  }
  // A little over it: 431, then the server sends nothing more and closes.
  int fd = connectTo();
  // Sending over a megabyte can block once the socket buffers are full, so it runs beside the
  // reader. Its result is ignored because the server may stop reading before the end.
  std::thread sender([fd, big = withField(kLimit + 100)] { sendAll(fd, big); });
  EXPECT_EQ(readUntilClose(fd), "HTTP/1.1 431 Request Header Fields Too Large\r\n" + kHead +
                                    "431 Request Header Fields Too Large");
  // Join before closing, or the sender could still be using the descriptor.
  sender.join();
  ::close(fd);
  ASSERT_TRUE(s.waitForLines(11));
  // The one line belongs to the request served at the limit; the 431 leaves none.
  EXPECT_EQ(logLines(s), 1u);
}

// Unlike "GET / HTTP/2.0", which gets a 505, this request line passes the version check and
// reaches routing, which answers with the JSON 404. The bytes after its blank line must not
// produce a second answer.
TEST(OwnAnswers, TheHttp2PrefaceFindsNoRouteAndCloses) {
  Server s(fixture());
  int fd = connectTo();
  ASSERT_TRUE(sendAll(fd, "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"));
  Response r = readResponse(fd);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "{\"message\":\"Not Found\"}\n");
  EXPECT_EQ(r.header("Connection"), "close");
  EXPECT_TRUE(closedByServer(fd));
  ::close(fd);
}

// Contrasts answers the server gives by itself, the 200 for "*" and the 417, with an OPTIONS that
// is routed. Of the three requests only the routed one appears in the log.
TEST(OwnAnswers, OptionsAsteriskAndExpectations) {
  Server s(fixture());
  {
    Client c;
    Response r = c.ask(request("OPTIONS", "*"));
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.header("Content-Length"), "0");
    EXPECT_EQ(r.body, "");
    // OPTIONS of a path is routed, and logged.
    r = c.ask(request("OPTIONS", "/"));
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(r.header("Allow"), "OPTIONS, GET");
  }
  {
    Client c;
    // The body is sent along with the head, yet the server refuses the unknown expectation and
    // closes instead of going on to another request.
    Response r = c.ask(request("POST", "/guestbook", "Expect: 200-ok\r\nContent-Length: 3\r\n", "a=b"));
    EXPECT_EQ(r.statusLine, "HTTP/1.1 417 Expectation Failed");
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_EQ(r.body, "");
    EXPECT_TRUE(closedByServer(c.fd));
  }
  ASSERT_TRUE(s.waitForLines(11));
  EXPECT_EQ(logLines(s), 1u) << s.out();
}

// Walks the page size across 2,048 bytes, where the framing changes. Up to that size the answer
// carries its length; above it, HTTP/1.1 switches to chunks and HTTP/1.0, which has no chunks,
// ends the body by closing.
TEST(Framing, AroundTheAnswerBufferOnBothVersions) {
  Server s(fixture());
  // 2,047, 2,048 and 2,049 bytes, each on HTTP/1.1 and HTTP/1.0 (with keep-alive asked).
  for (int size = kPagePadding + 2; size <= kPagePadding + 4; ++size) {
    SCOPED_TRACE(size);
    // The expected size holds because the sample data has two entries and each pass adds one at
    // its end; another post anywhere in the loop would shift it.
    Client c11;
    Response r = c11.ask(request("GET", "/"));
    EXPECT_EQ(r.body.size(), static_cast<std::size_t>(size));
    if (size <= 2048) {
      EXPECT_EQ(r.header("Content-Length"), std::to_string(size));
      EXPECT_FALSE(r.header("Transfer-Encoding"));
    } else {
      EXPECT_EQ(r.header("Transfer-Encoding"), "chunked");
      EXPECT_FALSE(r.header("Content-Length"));
    }
    // This also shows that the previous body was framed exactly: a stray byte would spoil the
    // reading of this answer.
    EXPECT_EQ(c11.ask(request("HEAD", "/"), true).status, 405);  // the connection persists

    Client c10;
    r = c10.ask(request("GET", "/", "Connection: keep-alive\r\n", {}, "HTTP/1.0"));
    EXPECT_EQ(r.body.size(), static_cast<std::size_t>(size));
    EXPECT_FALSE(r.header("Transfer-Encoding"));
    if (size <= 2048) {
      EXPECT_EQ(r.header("Content-Length"), std::to_string(size));
      EXPECT_EQ(r.header("Connection"), "keep-alive");
      EXPECT_TRUE(staysSilent(c10.fd));
    } else {
      // Keep-alive was asked for but cannot be granted, since the close is the only mark of the
      // body's end.
      EXPECT_FALSE(r.header("Content-Length"));
      EXPECT_FALSE(r.header("Connection"));
      EXPECT_TRUE(closedByServer(c10.fd));  // the body ran to the close
    }
    // Goes over a connection of its own, leaving c11 and c10 out of the change.
    EXPECT_EQ(roundTrip(form("name=n&message=m")).status, 200);  // one more entry: one more byte
  }
  // A file answer carries the length it sets itself.
  Response r = roundTrip(get("/css/big.css"));
  // At 5,000 bytes it is well over 2,048, yet it is not chunked because the length is already set.
  EXPECT_EQ(r.header("Content-Length"), "5000");
  EXPECT_FALSE(r.header("Transfer-Encoding"));
  EXPECT_EQ(r.body.size(), 5000u);
}

TEST(Targets, AbsoluteFormWithoutPathIsThePage) {
  Server s(fixture());
  Client c;
  for (const char* target : {"http://test", "http://test?x=1", "http://test/"}) {
    SCOPED_TRACE(target);
    Response r = c.ask(request("GET", target));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), static_cast<std::size_t>(kPagePadding + 2));
  }
}

// AddressSanitizer keeps freed memory in a quarantine before reusing it, which would look like
// memory the server still holds: a server started while this lives runs without one.
class NoQuarantine {
 public:
  NoQuarantine() {
    const char* old = std::getenv("ASAN_OPTIONS");
    if (old != nullptr) saved_ = old;
    had_ = old != nullptr;
    std::string options = saved_.empty() ? "" : saved_ + ":";
    ::setenv("ASAN_OPTIONS", (options + "quarantine_size_mb=0").c_str(), 1);
  }
  ~NoQuarantine() {
    if (had_) ::setenv("ASAN_OPTIONS", saved_.c_str(), 1);
    else ::unsetenv("ASAN_OPTIONS");
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(Memory, ALongHeadCostsItsSizeAndIdleConnectionsKeepNothingOfIt) {
  std::optional<Server> started;
  {
    NoQuarantine quarantine;
    started.emplace(fixture());
  }
  Server& s = *started;
  // 340,000 fields of three bytes: a head of about 1 MiB, just under the limit.
  std::string head = "GET /nowhere HTTP/1.1\r\nHost: test\r\n";
  for (int i = 0; i < 340'000; ++i) head += "a:\n";
  head += "\n";
  ASSERT_LT(head.size(), std::size_t{1} << 20);
  const long rssBefore = procStatusKiB(s.pid(), "VmRSS");
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<Client>());
    EXPECT_EQ(idle.back()->ask(head).status, 404);
    if (i == 0) {
      // While it was served, the head cost a few times its size, not a dozen.
      const long peak = procStatusKiB(s.pid(), "VmHWM");
      EXPECT_LT(peak - rssBefore, 12 * 1024) << "peak " << peak << " KiB, before " << rssBefore << " KiB";
    }
  }
  // Twenty idle connections after it hold their small idle footprint, not megabytes each.
  const long rssAfter = procStatusKiB(s.pid(), "VmRSS");
  EXPECT_LT(rssAfter - rssBefore, 48 * 1024) << "after " << rssAfter << " KiB, before " << rssBefore << " KiB";
  for (auto& c : idle) EXPECT_EQ(c->ask(request("GET", "/nowhere")).status, 404);
}

TEST(Memory, ConnectionsThatSendNothingHoldNoBuffer) {
  // A connection that has sent nothing yet is idle from its start: it holds no read buffer
  // (4 KiB) while it waits. Two thousand of them cost under that each; the sanitizers' shadow
  // memory and red zones about double what each allocation costs.
#if defined(__SANITIZE_ADDRESS__)
  constexpr double kIdleBudgetKiB = 8;
#else
  constexpr double kIdleBudgetKiB = 4;
#endif
  constexpr int kSilent = 2000;
  rlimit lim{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
  if (lim.rlim_cur < kSilent + 200) {
    if (lim.rlim_max < kSilent + 200) GTEST_SKIP() << "the descriptor limit is below " << kSilent + 200;
    lim.rlim_cur = lim.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lim), 0);
  }
  Server s(fixture());
  {
    Client warm;  // every loop's first connection may set up state of its own
    EXPECT_EQ(warm.ask(request("GET", "/nowhere")).status, 404);
  }
  const long rssBefore = procStatusKiB(s.pid(), "VmRSS");
  std::vector<int> silent;
  for (int i = 0; i < kSilent; ++i) {
    int fd = connectTo();
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
  }
  // A request on a connection opened after them is answered once the loops have taken them.
  Client last;
  EXPECT_EQ(last.ask(request("GET", "/nowhere")).status, 404);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long rssAfter = procStatusKiB(s.pid(), "VmRSS");
  const double perConnection = static_cast<double>(rssAfter - rssBefore) / kSilent;
  EXPECT_LT(perConnection, kIdleBudgetKiB) << perConnection << " KiB a connection (before " << rssBefore << " KiB, after "
                                << rssAfter << " KiB)";
  for (int fd : silent) ::close(fd);
}

// Checks the defaults and their overrides: HTTP/1.1 persists, even after a 404, until close is
// asked; HTTP/1.0 closes unless keep-alive is asked.
TEST(Persistence, KeepAliveAndCloseOnBothVersions) {
  Server s(fixture());
  {
    Client c;
    EXPECT_EQ(c.ask(request("GET", "/")).status, 200);
    EXPECT_EQ(c.ask(request("GET", "/nowhere")).status, 404);
    Response r = c.ask(request("GET", "/", "Connection: close\r\n"));
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_TRUE(closedByServer(c.fd));
  }
  {
    Client c;
    Response r = c.ask(request("GET", "/nowhere", {}, {}, "HTTP/1.0"));
    EXPECT_EQ(r.status, 404);
    EXPECT_FALSE(r.header("Connection"));
    EXPECT_TRUE(closedByServer(c.fd));
  }
  {
    Client c;
    Response r = c.ask(request("GET", "/nowhere", "Connection: keep-alive\r\n", {}, "HTTP/1.0"));
    EXPECT_EQ(r.header("Connection"), "keep-alive");
    // The second request on the same socket is the real proof that the first answer left it open.
    r = c.ask(request("GET", "/nowhere", "Connection: keep-alive\r\n", {}, "HTTP/1.0"));
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(staysSilent(c.fd));
  }
}

// Three requests go out in one write, the slow one first. Answers must come back in request order,
// while a second connection is served in the meantime.
TEST(Persistence, PipelinedRequestsWaitTheirTurnOtherConnectionsDoNot) {
  Server s(fixture());
  Client waiting;
  // A delete waits one second before it answers; the requests behind it wait with it.
  ASSERT_TRUE(sendAll(waiting.fd, request("DELETE", "/guestbook/1") + request("GET", "/nowhere") + request("GET", "/")));
  Client other;
  EXPECT_EQ(other.ask(request("GET", "/nowhere")).status, 404);
  // A wait of zero merely looks at the socket, so the check itself uses up none of the delete's
  // second.
  EXPECT_TRUE(staysSilent(waiting.fd, std::chrono::milliseconds(0)));  // the delete is still waiting
  EXPECT_EQ(readResponse(waiting.fd).status, 200);
  EXPECT_EQ(readResponse(waiting.fd).status, 404);
  Response page = readResponse(waiting.fd);
  EXPECT_EQ(page.status, 200);
  // 2,046 bytes: one sample entry is left. Had the page been rendered before the delete finished,
  // it would have 2,047.
  EXPECT_EQ(page.body.size(), static_cast<std::size_t>(kPagePadding + 1));  // entry 1 is gone
}

// Twenty clients leave in the middle of an exchange, while a connection opened beforehand must
// stay usable and new ones must still be accepted.
TEST(Persistence, AVanishedClientEndsOnlyItsConnection) {
  Server s(fixture());
  Client healthy;
  EXPECT_EQ(healthy.ask(request("GET", "/nowhere")).status, 404);
  for (int i = 0; i < 20; ++i) {
    int fd = connectTo();
    // Half of them reset the connection as they go (no lingering on close).
    if (i % 2 == 0) {
      // Lingering switched on with a time of zero makes close() drop unsent data and send a reset;
      // odd rounds close in the ordinary way.
      linger l{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    // The second request declares 100 bytes but delivers 7, so the server has an answer to write
    // and an incomplete body to wait for when the client goes. A failed send is no concern here.
    sendAll(fd, request("GET", "/") + request("POST", "/guestbook", "Content-Length: 100\r\n", "partial"));
    ::close(fd);
  }
  EXPECT_EQ(healthy.ask(request("GET", "/")).status, 200);
  EXPECT_EQ(roundTrip(get("/nowhere")).status, 404);
}

// A body that is not a form is still answered with 200. The small remainder is skipped and the
// connection goes on; for the large one the server announces the close and ends the connection.
TEST(RequestBodies, UnreadDeclaredBodies) {
  Server s(fixture());
  for (std::size_t size : {1000, 300000}) {
    SCOPED_TRACE(size);
    Client c;
    ASSERT_TRUE(sendAll(c.fd, request("POST", "/guestbook",
                                      "Content-Type: application/octet-stream\r\nContent-Length: " +
                                          std::to_string(size) + "\r\n")));
    // The body follows from a thread because 300,000 bytes may not fit the socket buffers, and the
    // answer has to be read meanwhile.
    std::thread sender([fd = c.fd, size] { sendAll(fd, std::string(size, 'b')); });
    Response r = readResponse(c.fd);
    EXPECT_EQ(r.status, 200);
    if (size == 1000) {
      // The whole body must be out before the next request, or the two would mix on the same
      // socket.
      sender.join();
      EXPECT_FALSE(r.header("Connection"));
      EXPECT_EQ(c.ask(request("GET", "/nowhere")).status, 404);
    } else {
      EXPECT_EQ(r.header("Connection"), "close");
      EXPECT_TRUE(closedByServer(c.fd));
      ::shutdown(c.fd, SHUT_RDWR);
      // The shutdown above has to come first: it makes a blocked send fail, so the join cannot
      // hang.
      sender.join();
    }
  }
}

TEST(RequestBodies, ChunkedFormsWellFormedAndBroken) {
  Server s(fixture());
  const std::string head =
      request("POST", "/guestbook", "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n");
  {
    Client c;
    Response r = c.ask(head + "5\r\nname=\r\nb;ext=1\r\nchunky&mess\r\n5\r\nage=m\r\n0\r\nX-T: 1\r\n\r\n");
    EXPECT_EQ(r.body, "<li>chunky</li>");
    EXPECT_EQ(c.ask(request("GET", "/nowhere")).status, 404);
  }
  // Framing faults: the body cannot be read, so the form gives no values and the connection
  // closes after the answer.
  const char* broken[] = {
      "5\r\nname=\r\nzz\r\n",                              // data longer than its size
      "5\r\nname=\r\n1 xyz\r\nx\r\n0\r\n\r\n",                // blanks, then no ";"
      "5\r\nname=\r\n1\r\nx\r\n0\r\nnocolon\r\n\r\n",         // a trailer line without ":"
      "5\r\nname=\r\n1\r\nx\r\n0\r\nX-T: 1\r\n folded\r\n\r\n",  // obs-fold in the trailer
  };
  for (const char* body : broken) {
    SCOPED_TRACE(body);
    Client c;
    Response r = c.ask(head + body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "<li></li>");
    EXPECT_TRUE(closedByServer(c.fd));
  }
}

// Plays the client that holds its body back: head first, then the interim answer, then the 16
// bytes, then the final answer on the same connection.
TEST(RequestBodies, ContinueWhenTheFormIsRead) {
  Server s(fixture());
  Client c;
  ASSERT_TRUE(sendAll(c.fd, request("POST", "/guestbook",
                                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 16\r\n"
                                    "Expect: 100-continue\r\n")));
  // The raw comparison shows that the interim answer is a bare status line with a blank line, and
  // that it arrives before any body byte was sent.
  EXPECT_EQ(readResponse(c.fd).raw, "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(sendAll(c.fd, "name=x&message=y"));
  Response r = readResponse(c.fd);
  EXPECT_EQ(r.body, "<li>x</li>");
  EXPECT_EQ(c.ask(request("GET", "/nowhere")).status, 404);
}

}  // namespace
