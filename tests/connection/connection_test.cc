// The connection task against a server in the test process with routes made for it: answer
// framing, persistence, request bodies, the server's own answers and faults.

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <regex>
#include <string>

#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "server/http1/asio_compat.h"
#include "server/routing/context.h"
#include "server/http1/stack_trace.h"
#include "tests/connection/test_server.h"
#include "tests/connection/wire.h"
#include "tests/support/e2e.h"

namespace {

using conn_test::closedByServer;
using conn_test::request;
using conn_test::StdoutCapture;
using conn_test::TestServer;
using e2e::readResponse;
using e2e::Response;
using e2e::sendAll;

// Parses the leading decimal digits and ignores what follows: "3000&piece=1000" gives 3000, which
// the tests use to read n straight out of a query string. from_chars leaves v untouched when it
// finds no number or one out of range, so `otherwise` is the result for empty, missing or
// overflowing input.
std::int64_t number(std::string_view s, std::int64_t otherwise = 0) {
  std::int64_t v = otherwise;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// Counts runs of writeBytes and echoBody; throwFault does not touch it. The counter is shared by
// all tests in the process, so a test that checks it sets it to 0 first. Atomic because the
// handlers and the test body both use it.
std::atomic<int> handlerRuns{0};

// GET and HEAD "/w": writes n bytes in pieces of `piece`, after setting what the query asks for.
asio::awaitable<web::Error> writeBytes(web::RequestContext& ctx) {
  ++handlerRuns;
  const web::UrlValues& q = ctx.queryValues();
  std::int64_t n = number(q.get("n"));
  // Without "piece" the whole body goes out in one write. With n=0 the loop below does not run, so
  // the handler finishes without having written at all, which is a case of its own for HEAD.
  std::int64_t piece = number(q.get("piece"), n);
  web::ResponseHeaders& h = ctx.response.headers();
  if (q.has("len")) h.set("Content-Length", q.get("len"));
  if (q.has("date")) h.set("Date", "Thu, 01 Jan 1970 00:00:00 GMT");
  if (q.has("close")) h.set("Connection", "close");
  // The length is passed explicitly because the value contains a NUL, at which a plain C string
  // would end: 18 characters up to "x=1", the NUL and "z" make 20.
  if (q.has("evil")) h.set("X-Evil", std::string("a\r\nSet-Cookie: x=1\0z", 20));
  if (q.has("status")) ctx.response.writeStatus(static_cast<int>(number(q.get("status"))));
  if (q.has("wait")) {
    // The wait suspends this coroutine on its own executor instead of blocking the thread.
    asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(number(q.get("wait"))));
    co_await t.async_wait(web::kAsTuple);
  }
  std::string body(static_cast<std::size_t>(n), 'x');
  // The body string lives in the coroutine frame, so the pieces stay valid across each co_await.
  // substr cuts the last piece short: n=2049 with piece=2048 writes 2048 bytes and then 1. The
  // test on piece keeps a zero or negative size from looping forever.
  for (std::int64_t at = 0; at < n && piece > 0; at += piece) {
    web::WriteResult r = co_await ctx.response.writeBody(std::string_view(body).substr(at, piece));
    // Stops at the first refused write, so a handler that passes its declared length sends nothing
    // beyond the pieces already accepted.
    if (r.error) co_return r.error;
  }
  co_return web::Error{};
}

// What "/echo" answers: the bytes read, how reading ended, and parts of the head on request.
std::string echoText(const web::Request& request, std::size_t got, std::string_view outcome) {
  std::string text = "read " + std::to_string(got);
  text += outcome;
  // The head is looked at after the body was read, so a body read that overwrote or moved the
  // head's bytes would show up in the method and target here.
  if (request.headers.has("X-Show")) {
    text += " ";
    text += request.method;
    text += " ";
    text += request.target;
  }
  std::string_view pad = request.headers.get("X-Pad");  // still a view into the head
  // Reports the length and the last byte of the value, enough to notice a view that was cut or
  // shifted. The check for empty keeps size() - 1 from wrapping around.
  if (!pad.empty()) text += " pad " + std::to_string(pad.size()) + " " + std::string(pad.substr(pad.size() - 1));
  return text;
}

// POST "/echo": reads up to `read` body bytes (all by default) and tells what it got.
asio::awaitable<web::Error> echoBody(web::RequestContext& ctx) {
  ++handlerRuns;
  // -1 stands for no limit. With read=0 the loop below does not run: the body is left untouched
  // and the answer is "read 0" without an outcome, which is how tests get an unread body.
  std::int64_t limit = number(ctx.queryValues().get("read"), -1);
  std::size_t got = 0;
  std::string outcome;
  char buf[1000];
  while (limit < 0 || static_cast<std::int64_t>(got) < limit) {
    // Asks for no more than what is left of the limit: read=1500 would ask for at most 1000 bytes
    // at first. The loop condition guarantees limit > got, so the subtraction stays positive.
    std::size_t want = limit < 0 ? sizeof buf : std::min<std::size_t>(sizeof buf, limit - got);
    web::BodyRead r = co_await ctx.request.body->read(std::span<char>(buf, want));
    // Added before the error is looked at, so bytes delivered ahead of a fault are counted, as in
    // "read 3 error: unexpected EOF".
    got += r.n;
    if (r.error) {
      outcome = " error: " + r.error.text();
      break;
    }
    if (r.end) {
      outcome = " end";
      break;
    }
  }
  co_return co_await ctx.SendText(200, echoText(ctx.request, got, outcome));
}

// GET "/throw": writes n bytes (with "held", bytes the writer may hold, as a page), then throws.
asio::awaitable<web::Error> throwFault(web::RequestContext& ctx) {
  std::int64_t n = number(ctx.queryValues().get("n"));
  const std::string bytes(static_cast<std::size_t>(n), 'x');
  // `bytes` belongs to this coroutine and is destroyed when the throw below unwinds it. A writer
  // that still holds a reference to it must drop that reference without reading it.
  if (n > 0 && ctx.queryValues().has("held")) co_await ctx.sendBody(200, "text/html", bytes, true);
  else if (n > 0) co_await ctx.response.writeBody(bytes);
  // The message is expected again in the server's log output.
  throw std::runtime_error("boom");
}

// HEAD "/w" shares the GET handler, so the handler writes its body for both and it is up to the
// server to leave the bytes out for HEAD.
void routes(web::WebServer& s) {
  s.addRoute("GET", "/w", writeBytes);
  s.addRoute("HEAD", "/w", writeBytes);
  s.addRoute("POST", "/echo", echoBody);
  s.addRoute("GET", "/throw", throwFault);
}

// Gives each test its own server with the routes above, and keeps the client sockets. gtest runs
// TearDown before it destroys the fixture, so the sockets are closed while the server still
// exists.
class ConnectionTest : public ::testing::Test {
 protected:
  TestServer server{routes};

  // The descriptor is recorded for TearDown, so a test may overwrite its own variable with a new
  // connection and must not close the old one itself.
  int open() {
    int fd = server.connect();
    fds_.push_back(fd);
    return fd;
  }
  Response ask(int fd, const std::string& raw, bool head = false) {
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
    // `head` tells the reader that no body follows, whatever length the answer states.
    EXPECT_TRUE(sendAll(fd, raw));
    return readResponse(fd, head);
  }
  /// Whether the connection still serves: a second request on it is answered.
  bool persists(int fd) {
    // Also a check on the framing of the answer before: stray bytes left over from it would be
    // read as the start of this one. It runs the "/w" handler, so it adds one to handlerRuns.
    Response r = ask(fd, request("GET", "/w?n=2"));
    return r.status == 200 && r.body == "xx";
  }
  void TearDown() override {
    for (int fd : fds_) ::close(fd);
  }

 private:
  std::vector<int> fds_;
};

// 2048 bytes is the most that still gets a computed Content-Length; 0 covers a handler that writes
// nothing. On HTTP/1.1 persistence is the default, so no Connection field is expected.
TEST_F(ConnectionTest, ContentLengthWhenTheHandlerFinishesWithinTheAnswerBuffer) {
  for (int n : {0, 1, 2047, 2048}) {
    int fd = open();
    Response r = ask(fd, request("GET", "/w?n=" + std::to_string(n)));
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.header("Content-Length"), std::to_string(n)) << n;
    EXPECT_FALSE(r.header("Transfer-Encoding")) << n;
    EXPECT_EQ(r.body.size(), static_cast<std::size_t>(n));
    EXPECT_FALSE(r.header("Connection")) << n;
    EXPECT_TRUE(persists(fd)) << n;
  }
}

TEST_F(ConnectionTest, ChunkedWhenTheBodyOutgrowsTheAnswerBufferOnHttp11) {
  // Just past the buffer, far past it, past it on the third of three pieces (2000 bytes still fit,
  // 3000 do not), and a first piece that fills it exactly followed by one more byte.
  for (std::string q : {"n=2049", "n=100000", "n=3000&piece=1000", "n=2049&piece=2048"}) {
    int fd = open();
    Response r = ask(fd, request("GET", "/w?" + q));
    EXPECT_EQ(r.header("Transfer-Encoding"), "chunked") << q;
    EXPECT_FALSE(r.header("Content-Length")) << q;
    // substr(2) skips "n=", and number() stops at the "&" if there is one.
    EXPECT_EQ(r.body, std::string(static_cast<std::size_t>(number(q.substr(2))), 'x')) << q;
    EXPECT_TRUE(r.complete) << q;
    EXPECT_TRUE(persists(fd)) << q;
  }
}

// HTTP/1.0 has no chunked coding, so a body whose length is unknown when the head goes out can
// only be ended by closing. That is why keep-alive is granted at 2048 bytes but not at 2049, even
// though the client asked for it.
TEST_F(ConnectionTest, Http10RunsTheBodyToTheCloseWhenItOutgrowsTheBuffer) {
  struct Row {
    std::string query, extra;
    bool length, persists;
  } rows[] = {
      {"n=2048", "", true, false},
      {"n=2048", "Connection: keep-alive\r\n", true, true},
      {"n=2049", "", false, false},
      {"n=2049", "Connection: keep-alive\r\n", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query + " " + row.extra);
    int fd = open();
    Response r = ask(fd, request("GET", "/w?" + row.query, row.extra, {}, "HTTP/1.0"));
    // The answer names the server's own version, HTTP/1.1, to an HTTP/1.0 client too.
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.header("Content-Length").has_value(), row.length);
    EXPECT_FALSE(r.header("Transfer-Encoding"));
    EXPECT_EQ(r.body.size(), static_cast<std::size_t>(number(row.query.substr(2))));
    if (row.persists) {
      // Persistence is not the default for HTTP/1.0, so the server has to confirm it in the
      // answer.
      EXPECT_EQ(r.header("Connection"), "keep-alive");
      EXPECT_TRUE(persists(fd));
    } else {
      EXPECT_FALSE(r.header("Connection"));
      EXPECT_TRUE(closedByServer(fd));
    }
  }
}

TEST_F(ConnectionTest, ALengthTheHandlerSetsIsKeptAndHonoured) {
  int fd = open();
  // 5000 bytes outgrow the buffer, which would mean chunked framing if the handler had not stated
  // the length itself.
  Response r = ask(fd, request("GET", "/w?n=5000&len=5000&piece=1000"));
  EXPECT_EQ(r.header("Content-Length"), "5000");
  EXPECT_FALSE(r.header("Transfer-Encoding"));
  EXPECT_EQ(r.body.size(), 5000u);
  EXPECT_TRUE(persists(fd));

  // Shorter than declared: the framing is lost, so the connection closes after it.
  fd = open();
  r = ask(fd, request("GET", "/w?n=5&len=10"));
  EXPECT_EQ(r.header("Content-Length"), "10");
  EXPECT_EQ(r.header("Connection"), "close");
  EXPECT_EQ(r.body, "xxxxx");
  // 5 of the 10 promised bytes came before the connection ended.
  EXPECT_FALSE(r.complete);

  // Longer than declared: the write that would pass the length is refused.
  fd = open();
  // Pieces of 6: the first is accepted, the second would make 12 and is refused whole, not cut to
  // the 4 bytes that would still fit. The client sees 6 of 10 bytes, so the connection cannot go
  // on.
  r = ask(fd, request("GET", "/w?n=20&len=10&piece=6"));
  EXPECT_EQ(r.header("Content-Length"), "10");
  EXPECT_EQ(r.body, "xxxxxx");
  EXPECT_TRUE(closedByServer(fd));
}

TEST_F(ConnectionTest, HeadAnswersCarryALengthOnlyForABodyWrittenWithinTheBuffer) {
  struct Row {
    std::string query;
    // nullopt compares equal only to a missing field. For n=0 the handler wrote nothing, and the
    // server then states no length rather than 0; for n=3000 the length was unknown when the
    // buffer overflowed, unless the handler gave it.
    std::optional<std::string> length;
  } rows[] = {{"n=100", "100"}, {"n=0", std::nullopt}, {"n=3000", std::nullopt}, {"n=3000&len=3000", "3000"}};
  for (const Row& row : rows) {
    int fd = open();
    Response r = ask(fd, request("HEAD", "/w?" + row.query), true);
    EXPECT_EQ(r.status, 200) << row.query;
    EXPECT_EQ(r.header("Content-Length"), row.length) << row.query;
    EXPECT_FALSE(r.header("Transfer-Encoding")) << row.query;
    EXPECT_TRUE(persists(fd)) << row.query;  // no body bytes came between the answers
  }
}

// The handler writes 10 bytes that these statuses may not carry. If they reached the wire, the
// second request in persists() would read them in place of its answer. The 201 at the end shows
// the contrast: an empty body there does get a length of 0.
TEST_F(ConnectionTest, StatusesWithoutBodyGetNoLengthAndNoBody) {
  for (int status : {204, 304}) {
    int fd = open();
    Response r = ask(fd, request("GET", "/w?n=10&status=" + std::to_string(status)));
    EXPECT_EQ(r.status, status);
    EXPECT_FALSE(r.header("Content-Length")) << status;
    EXPECT_FALSE(r.header("Transfer-Encoding")) << status;
    EXPECT_TRUE(persists(fd)) << status;
  }
  int fd = open();
  Response r = ask(fd, request("GET", "/w?status=201"));
  EXPECT_EQ(r.statusLine, "HTTP/1.1 201 Created");
  EXPECT_EQ(r.header("Content-Length"), "0");
}

TEST_F(ConnectionTest, DateIsAnImfFixdateUnlessTheHandlerSetOne) {
  int fd = open();
  Response r = ask(fd, request("GET", "/w"));
  // ASSERT, because the optional is dereferenced next.
  ASSERT_TRUE(r.header("Date"));
  EXPECT_TRUE(std::regex_match(*r.header("Date"), std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
                                                             "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                             "[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT")))
      << *r.header("Date");
  r = ask(fd, request("GET", "/w?date"));
  // The handler's value replaces the server's own Date instead of being added to it.
  EXPECT_EQ(r.headerCount("Date"), 1);
  EXPECT_EQ(r.header("Date"), "Thu, 01 Jan 1970 00:00:00 GMT");
}

// A connection that waits gives its answer's header fields back to its loop, for other
// connections' answers: none of them may carry a field that an earlier answer set.
TEST_F(ConnectionTest, NoAnswerCarriesAFieldOfAnEarlierOne) {
  std::vector<int> fds;
  // All connections are opened before the first request, so that they wait side by side and their
  // header storage can pass from one to another.
  for (int i = 0; i < 32; ++i) fds.push_back(open());
  for (int round = 0; round < 2; ++round) {
    for (int fd : fds) {
      // Sets Date and Content-Length by hand, the two fields that the next loop would recognise if
      // they were left over.
      Response r = ask(fd, request("GET", "/w?n=2&date&len=2"));
      EXPECT_EQ(r.header("Date"), "Thu, 01 Jan 1970 00:00:00 GMT");
    }
    for (int fd : fds) {
      Response r = ask(fd, request("GET", "/w?n=3"));
      EXPECT_EQ(r.body, "xxx");
      EXPECT_EQ(r.headerCount("Date"), 1);
      EXPECT_NE(r.header("Date"), "Thu, 01 Jan 1970 00:00:00 GMT");
      // A length kept from the answer before would be 2.
      EXPECT_EQ(r.header("Content-Length"), "3");
    }
  }
}

TEST_F(ConnectionTest, HeaderValuesCannotSplitTheAnswer) {
  int fd = open();
  Response r = ask(fd, request("GET", "/w?evil&n=1"));
  // CR, LF and NUL each turn into one blank: two blanks stand where the line break was and one
  // before the "z". The text stays inside the one field and does not become a field of its own.
  EXPECT_EQ(r.header("X-Evil"), std::string("a  Set-Cookie: x=1 z"));
  EXPECT_FALSE(r.header("Set-Cookie"));
  EXPECT_EQ(r.body, "x");
}

TEST_F(ConnectionTest, ConnectionCloseFromEitherSideEndsTheConnection) {
  int fd = open();
  Response r = ask(fd, request("GET", "/w?n=1", "Connection: close\r\n"));
  EXPECT_EQ(r.header("Connection"), "close");
  EXPECT_TRUE(closedByServer(fd));

  fd = open();
  r = ask(fd, request("GET", "/w?n=1&close"));
  // The handler's own "close" is taken as the server's decision and not repeated.
  EXPECT_EQ(r.headerCount("Connection"), 1);
  EXPECT_EQ(r.header("Connection"), "close");
  EXPECT_TRUE(closedByServer(fd));
}

TEST_F(ConnectionTest, PipelinedRequestsAreAnsweredInOrder) {
  int fd = open();
  // The first one waits, the second is quick: its answer still comes second.
  ASSERT_TRUE(sendAll(fd, request("GET", "/w?n=1&wait=200") + request("GET", "/w?n=2") + request("GET", "/w?n=3000")));
  EXPECT_EQ(readResponse(fd).body, "x");
  EXPECT_EQ(readResponse(fd).body, "xx");
  // 3000 bytes are past the buffer, so a chunked answer follows two with a length on the same
  // connection.
  EXPECT_EQ(readResponse(fd).body.size(), 3000u);
  EXPECT_TRUE(persists(fd));
}

// With read=0 the handler leaves the declared body alone, and the server has to get it out of the
// way before the next request. It does so for fewer than 262144 bytes (256 KiB); from that size on
// it announces the close instead.
TEST_F(ConnectionTest, UnreadDeclaredBodyDroppedBelowTheLimitElseClosed) {
  struct Row {
    std::size_t size;
    bool persists;
  } rows[] = {{1000, true}, {262143, true}, {262144, false}, {300000, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    int fd = open();
    std::string head = request("POST", "/echo?read=0", "Content-Length: " + std::to_string(row.size) + "\r\n");
    ASSERT_TRUE(sendAll(fd, head));
    // The body is sent from a second thread because a send can block once the server stops
    // reading, while this thread has to read the answer.
    std::thread sender([fd, n = row.size] { sendAll(fd, std::string(n, 'b')); });
    Response r = readResponse(fd);
    EXPECT_EQ(r.body, "read 0");
    EXPECT_EQ(r.header("Connection").has_value(), !row.persists);
    if (row.persists) {
      // The whole body must be out before the next request, or the two would mix on the socket.
      sender.join();
      EXPECT_TRUE(persists(fd));
    } else {
      EXPECT_EQ(r.header("Connection"), "close");
      // Checked before the shutdown below, which would end the connection from this side and leave
      // the check without meaning.
      EXPECT_TRUE(closedByServer(fd));
      ::shutdown(fd, SHUT_RDWR);  // ends a send the server no longer reads
      // A thread that is still joinable when it is destroyed ends the process.
      sender.join();
    }
  }
}

TEST_F(ConnectionTest, UnreadChunkedBodyReadAheadUpToTheLimit) {
  auto chunked = [](std::size_t size) {
    std::string body;
    std::string chunk(1000, 'c');
    for (std::size_t left = size; left > 0;) {
      std::size_t n = std::min<std::size_t>(left, chunk.size());
      char line[32];
      // The size line is hexadecimal: a full chunk of 1000 bytes gives "3e8", and the last chunk
      // of 262145 bytes, 145 long, gives "91". to_chars writes no terminating NUL, so the number
      // of digits comes from the end pointer it returns.
      body += std::string(line, static_cast<std::size_t>(std::to_chars(line, line + 32, n, 16).ptr - line)) + "\r\n";
      body.append(chunk, 0, n);
      body += "\r\n";
      left -= n;
    }
    return body + "0\r\n\r\n";
  };
  // Here the last size that keeps the connection is 262145, two more than for a declared length.
  // The other two bodies are broken: one announces 5 bytes and brings 2, the other has a size that
  // is not hexadecimal.
  struct Row {
    std::string body;
    bool persists;
  } rows[] = {{chunked(1000), true}, {chunked(262145), true}, {chunked(262146), false}, {"5\r\nab", false},
              {"zz\r\n", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body.substr(0, 10));
    int fd = open();
    ASSERT_TRUE(sendAll(fd, request("POST", "/echo?read=0", "Transfer-Encoding: chunked\r\n")));
    std::thread sender([fd, body = row.body] {
      sendAll(fd, body);
      // Only the two broken bodies, 5 and 4 bytes long, are under 10. Closing the sending side
      // tells the server that nothing more comes, while the answer can still be read.
      if (body.size() < 10) ::shutdown(fd, SHUT_WR);  // a body that never ends
    });
    Response r = readResponse(fd);
    EXPECT_EQ(r.body, "read 0");
    EXPECT_EQ(r.header("Connection").has_value(), !row.persists);
    sender.join();
    if (row.persists) EXPECT_TRUE(persists(fd));
    else EXPECT_TRUE(closedByServer(fd));
  }
}

// The chunked row that persists has an extension (";x=y") and a trailer ("T: 1"): both are skipped
// and the data counts 3 + 2 = 5. In the last row an "X" stands where the line end after the data
// must be; the 3 bytes before it are still delivered, but the connection is lost.
TEST_F(ConnectionTest, BodiesReadByTheHandler) {
  struct Row {
    std::string fields, body, answer;
    bool persists;
  } rows[] = {
      {"Content-Length: 5\r\n", "hello", "read 5 end", true},
      {"Content-Length: 0\r\n", "", "read 0 end", true},
      {"", "", "read 0 end", true},
      {"Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n2;x=y\r\nde\r\n0\r\nT: 1\r\n\r\n", "read 5 end", true},
      {"Transfer-Encoding: chunked\r\n", "3\r\nabcX\r\n", "read 3 error: malformed chunked encoding", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    int fd = open();
    Response r = ask(fd, request("POST", "/echo", row.fields, row.body));
    EXPECT_EQ(r.body, row.answer);
    if (row.persists) EXPECT_TRUE(persists(fd));
    else EXPECT_TRUE(closedByServer(fd));
  }
  // A chunked body that comes after the head is read behind it: the head stays as it was.
  int later = open();
  ASSERT_TRUE(sendAll(later, request("POST", "/echo?later", "Transfer-Encoding: chunked\r\nX-Show: 1\r\n")));
  // The handler is waiting for the body, so there must be no answer yet.
  EXPECT_TRUE(conn_test::staysSilent(later));
  ASSERT_TRUE(sendAll(later, "3\r\nabc\r\n0\r\n\r\n"));
  EXPECT_EQ(readResponse(later).body, "read 3 end POST /echo?later");

  // A declared body that stops short.
  int fd = open();
  ASSERT_TRUE(sendAll(fd, request("POST", "/echo", "Content-Length: 10\r\n", "abc")));
  ::shutdown(fd, SHUT_WR);
  // Only the sending side was shut down, so the answer still arrives. It counts the 3 bytes that
  // came and names the early end as an error.
  EXPECT_EQ(readResponse(fd).body, "read 3 error: unexpected EOF");
}

TEST_F(ConnectionTest, LargeHeadsGrowTheReadBufferWhileTheirViewsStayValid) {
  int fd = open();
  // Heads that end just before, at and after the end of one 4 KiB read buffer, then one of
  // 100 KiB, each with a chunked body that needs room behind the head, all pipelined.
  std::string all;
  std::vector<std::size_t> sizes = {3000, 4000, 4096, 5000, 100000};
  std::vector<std::size_t> pads;
  for (std::size_t size : sizes) {
    std::string head = request("POST", "/echo", "Transfer-Encoding: chunked\r\nX-Pad: ");
    // The head still lacks the padding and its line end of 2 bytes, so size - head.size() - 2
    // padding bytes bring it to exactly `size`.
    pads.push_back(size - head.size() - 2);
    // Inserted before the final CRLF, the empty line that ends the head. The closing "q" differs
    // from the filling, so the answer shows that the view reached the true end of the value.
    head.insert(head.size() - 2, std::string(pads.back() - 1, 'p') + "q\r\n");
    all += head + "4\r\nbody\r\n0\r\n\r\n";
  }
  ASSERT_TRUE(sendAll(fd, all));
  for (std::size_t pad : pads) EXPECT_EQ(readResponse(fd).body, "read 4 end pad " + std::to_string(pad) + " q");
  EXPECT_TRUE(persists(fd));
}

TEST_F(ConnectionTest, ContinueIsSentWhenTheHandlerFirstReadsTheBody) {
  int fd = open();
  ASSERT_TRUE(sendAll(fd, request("POST", "/echo?x", "Content-Length: 5\r\nExpect: 100-continue\r\nX-Show: 1\r\n")));
  Response interim = readResponse(fd);
  // The raw text is compared, so an additional field in the interim answer would fail. The body is
  // sent only after this, which proves that the server did not wait for it first.
  EXPECT_EQ(interim.raw, "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(sendAll(fd, "hello"));
  Response r = readResponse(fd);
  // The body came after the head: it was read behind the head, which the request still shows.
  EXPECT_EQ(r.body, "read 5 end POST /echo?x");
  EXPECT_TRUE(persists(fd));

  // Not read: no interim answer, and the connection closes after the answer.
  fd = open();
  r = ask(fd, request("POST", "/echo?read=0", "Content-Length: 5\r\nExpect: 100-continue\r\n"));
  EXPECT_EQ(r.status, 200);
  // The client was not told to go on, so the server cannot know whether 5 body bytes or a new
  // request comes next.
  EXPECT_EQ(r.header("Connection"), "close");
  EXPECT_TRUE(closedByServer(fd));

  // No body, or HTTP/1.0: no interim answer either.
  fd = open();
  r = ask(fd, request("POST", "/echo", "Expect: 100-continue\r\n"));
  // An interim answer would have been read first and its body would not match.
  EXPECT_EQ(r.body, "read 0 end");
  fd = open();
  r = ask(fd, request("POST", "/echo", "Content-Length: 2\r\nExpect: 100-continue\r\n", "ab", "HTTP/1.0"));
  EXPECT_EQ(r.body, "read 2 end");
}

TEST_F(ConnectionTest, OtherExpectationsGet417WithoutReachingTheHandler) {
  handlerRuns = 0;
  int fd = open();
  Response r = ask(fd, request("POST", "/echo", "Content-Length: 5\r\nExpect: 200-ok\r\n"));
  // The expectation is refused from the head alone: the 5 declared bytes are not sent in this
  // test.
  EXPECT_EQ(r.statusLine, "HTTP/1.1 417 Expectation Failed");
  EXPECT_EQ(r.header("Connection"), "close");
  EXPECT_EQ(r.header("Content-Length"), "0");
  EXPECT_TRUE(closedByServer(fd));
  EXPECT_EQ(handlerRuns, 0);
}

// "*" is no route, and the server answers it by itself. It reads and drops a body of up to 4096
// bytes; one byte more costs the connection.
TEST_F(ConnectionTest, OptionsAsteriskIsAnsweredByTheServer) {
  handlerRuns = 0;
  int fd = open();
  Response r = ask(fd, request("OPTIONS", "*"));
  EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(r.header("Content-Length"), "0");
  EXPECT_TRUE(persists(fd));
  r = ask(fd, request("OPTIONS", "*", "Content-Length: 4096\r\n", std::string(4096, 'o')));
  EXPECT_FALSE(r.header("Connection"));
  EXPECT_TRUE(persists(fd));
  r = ask(fd, request("OPTIONS", "*", "Content-Length: 4097\r\n", std::string(4097, 'o')));
  EXPECT_EQ(r.header("Connection"), "close");
  EXPECT_TRUE(closedByServer(fd));
  EXPECT_EQ(handlerRuns, 2);  // the two checks that the connection persists
}

TEST_F(ConnectionTest, AFaultEndsOnlyItsConnection) {
  StdoutCapture out;
  int healthy = open();
  // Shows that this connection worked before the fault, so the same check afterwards tells whether
  // the fault reached it.
  ASSERT_TRUE(persists(healthy));
  int faulty = open();
  ASSERT_TRUE(sendAll(faulty, request("GET", "/throw?n=10")));
  // What the handler had written is dropped with the connection.
  EXPECT_EQ(e2e::readUntilClose(faulty), "");
  EXPECT_TRUE(persists(healthy));

  std::string text = out.text();
  // The log names the peer, which is this socket's local end. The descriptor is still open here,
  // so its port can be asked for after the server has closed.
  sockaddr_in local{};
  socklen_t len = sizeof local;
  ::getsockname(faulty, reinterpret_cast<sockaddr*>(&local), &len);
  std::string first = "guestbook: http: panic serving 127.0.0.1:" + std::to_string(ntohs(local.sin_port)) + ": boom\n";
  // rfind with position 0 matches only at the start, so the panic line must be the first thing
  // printed. ASSERT, because the trace is cut off behind it.
  ASSERT_EQ(text.rfind(first, 0), 0u) << text;
  std::string trace = text.substr(first.size());
  EXPECT_GT(trace.size(), 0u);
  // The trace is bounded and, even when it is cut, ends with a line end.
  EXPECT_LE(trace.size(), web::kMaxStackText);
  EXPECT_EQ(trace.back(), '\n');
}

TEST_F(ConnectionTest, AFaultDropsAHeldPageWithTheConnection) {
  StdoutCapture out;
  int healthy = open();
  // 10000 bytes are more than the answer buffer holds, so the page can stay unsent only because
  // the writer holds on to the handler's bytes.
  int faulty = open();
  // The page's bytes are gone with the handler: nothing may read them any more.
  ASSERT_TRUE(sendAll(faulty, request("GET", "/throw?n=10000&held")));
  EXPECT_EQ(e2e::readUntilClose(faulty), "");
  EXPECT_TRUE(persists(healthy));
  EXPECT_NE(out.text().find(": boom\n"), std::string::npos);
}

}  // namespace
