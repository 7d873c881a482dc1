// The page route and the loading of the views, against the real binary.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/e2e.h"

namespace {

using namespace e2e;

// A server whose views folder holds exactly `files` (name to text).
Server::Options withViews(std::map<std::string, std::string> files, bool waitForStart = true) {
  Server::Options o;
  o.copy = {};
  o.waitForStart = waitForStart;
  // The lambda owns the map, because it can be called after this function has returned. The views
  // folder is made even when the map is empty.
  o.prepare = [files = std::move(files)](const fs::path& dir) {
    fs::create_directories(dir / "views");
    for (const auto& [name, text] : files) {
      // The text "<dir>" is a marker: the name becomes a directory, which still matches the
      // pattern but can't be read as a file.
      if (text == "<dir>") fs::create_directories(dir / "views" / name);
      else std::ofstream(dir / "views" / name) << text;
    }
  };
  return o;
}

// The request log line of the n-th GET "/" (from 0), waiting a while for it to be written.
std::string pageLogLine(const Server& s, std::size_t n) {
  // Up to 100 tries 50 ms apart, so about five seconds. Each try counts from zero again because it
  // reads all the lines anew. When the line never comes the result is empty, and a caller's search
  // in it fails.
  for (int tries = 0; tries < 100; ++tries) {
    std::size_t seen = 0;
    // The needle ends with the closing quote, so "/nowhere" and "/guestbook" don't count. The
    // method isn't looked at, so a HEAD of "/" takes a number too. `seen` grows only on a matching
    // line, since && stops before it otherwise.
    for (const std::string& line : s.outLines())
      if (line.find("\"uri\":\"/\"") != std::string::npos && seen++ == n) return line;
    std::this_thread::sleep_for(50ms);
  }
  return {};
}

TEST(PageRoute, RendersTheSnapshotOfThePage) {
  Server s(withViews({{"a.html",
                       "{% define \"index\" %}<ul>{% for e in Data.Entries %}<li id=\"e{{ e.Id }}\">"
                       "{{ e.Name }}</li>{% end %}</ul>{{ len(Form.Values) }}{% end %}"}}));
  Response r = roundTrip(get("/"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/html; charset=UTF-8");
  // The two sample entries, identifiers 1 and 2, and an empty form.
  EXPECT_EQ(r.body.substr(0, 16), "<ul><li id=\"e1\">");
  EXPECT_NE(r.body.find("</li><li id=\"e2\">"), std::string::npos) << r.body;
  // The last digit is len(Form.Values), 0 because nothing has been posted.
  EXPECT_EQ(r.body.substr(r.body.size() - 6), "</ul>0");
}

TEST(PageRoute, ShowsAnAddedEntryAsText) {
  Server s(withViews({{"a.html",
                       "{% define \"index\" %}{% for e in Data.Entries %}{{ e.Name }}|{{ e.Message }};{% end %}{% end %}"
                       "{% define \"form\" %}{% end %}{% define \"oob-entry\" %}{% end %}"}}));
  // Decodes to the name <b>"A" and the message 1+1='2' &. The bare & between them separates the
  // fields, while the %26 at the end belongs to the message.
  const std::string body = "name=%3Cb%3E%22A%22&message=1%2B1%3D%272%27%20%26";
  Response added = roundTrip("POST /guestbook HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body);
  ASSERT_EQ(added.status, 200);
  Response page = roundTrip(get("/"));
  EXPECT_EQ(page.status, 200);
  // Each special character of both fields comes back as a character reference. The final semicolon
  // is the template's own separator, after the one that ends &amp;.
  const std::string shown = "&lt;b&gt;&#34;A&#34;|1&#43;1=&#39;2&#39; &amp;;";
  // Keeps the subtraction below from wrapping. Only the tail is compared, because the sample
  // entries come before the added one.
  ASSERT_GE(page.body.size(), shown.size());
  EXPECT_EQ(page.body.substr(page.body.size() - shown.size()), shown) << page.body;
}

TEST(PageRoute, AnIndexThatRendersNothingAnswersAnEmptyPage) {
  Server s(withViews({{"a.html", "{% define \"index\" %}{% end %}"}}));
  Response r = roundTrip(get("/"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/html; charset=UTF-8");
  EXPECT_EQ(r.body, "");
}

TEST(PageRoute, NoIndexAnswers500WithTheErrorInTheLog) {
  // The file is valid without an "index", so the server starts and the lack shows only when the
  // page is requested.
  Server s(withViews({{"a.html", "{% define \"form\" %}x{% end %}"}}));
  Response r = roundTrip(get("/"));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.body, "{\"message\":\"Internal Server Error\"}\n");
  // The log line is JSON, so the quotes around index are escaped in it. The client gets only the
  // general message above.
  EXPECT_NE(pageLogLine(s, 0).find("\"error\":\"template: \\\"index\\\" is undefined\""), std::string::npos)
      << pageLogLine(s, 0);
}

TEST(PageRoute, AnEscapingFailureAnswers500EveryTime) {
  Server s(withViews({{"a.html", "{% define \"index\" %}<a {{ Data }}>{% end %}"}}));
  // Asked twice, so that a failure in the first rendering can't leave something behind that lets
  // the second one through.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(roundTrip(get("/")).status, 500);
  // Column 27 is the D of Data: the define tag takes 20 columns, "<a " three, and the opening
  // braces with their blank three more.
  const std::string want = "\"error\":\"template: a.html:1:27: a print tag between attributes is ambiguous\"";
  for (std::size_t i = 0; i < 2; ++i) EXPECT_NE(pageLogLine(s, i).find(want), std::string::npos) << pageLogLine(s, i);
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Fifty ifs stay under the parser's limit of 100 blocks, so the file loads and the failure comes
// while rendering. At 50 levels for each inclusion, 1000 are reached after at most about twenty.
TEST(PageRoute, AnIndexThatNestsTooDeepAnswers500) {
  // Each inclusion nests 50 ifs deeper, until the engine stops at its depth limit.
  Server s(withViews({{"a.html", "{% define \"index\" %}" + repeat("{% if true %}", 50) + "{% include \"index\" this %}" +
                                     repeat("{% end %}", 50) + "{% end %}"}}));
  EXPECT_EQ(roundTrip(get("/")).status, 500);
  EXPECT_NE(pageLogLine(s, 0).find("nesting deeper than 1000 levels of blocks, expressions and includes"),
            std::string::npos)
      << pageLogLine(s, 0);
  EXPECT_EQ(roundTrip(get("/")).status, 500);  // the server is still there
}

// A page of `padding` bytes and then "1;2;" for the two sample entries: over the answer
// buffer, so it goes out without a length.
Server::Options bigPage(std::size_t padding) {
  // The page is padding + 4 bytes long, so 6000 gives the 6004 that the log test expects.
  return withViews({{"a.html", "{% define \"index\" %}" + std::string(padding, 'p') +
                                   "{% for e in Data.Entries %}{{ e.Id }};{% end %}{% end %}"}});
}

std::string hex(std::size_t n) {
  char digits[20];
  // snprintf returns the number of digits, which serves as the length: 6004 gives "1774". A 64-bit
  // size needs at most 16 digits and the NUL, so 20 bytes are enough.
  return std::string(digits, static_cast<std::size_t>(std::snprintf(digits, sizeof digits, "%zx", n)));
}

// The exact answer to GET "/" on HTTP/1.1: one chunk with the page, then the last chunk.
std::string chunkedPage(const Response& r, const std::string& page) {
  // The date changes from run to run, so it is taken from the answer itself. If the header is
  // absent, the "?" makes the comparison fail.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nDate: " + r.header("Date").value_or("?") +
         "\r\nTransfer-Encoding: chunked\r\n\r\n" + hex(page.size()) + "\r\n" + page + "\r\n0\r\n\r\n";
}

int connectSlowReader() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connect, because the window offered in the handshake depends on the receive buffer.
  int small = 8192;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(1337);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // EXPECT and not ASSERT, which returns without a value and so doesn't compile in a function that
  // returns an int.
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

TEST(PageWire, APageByteForByteThenTheConnectionGoesOn) {
  Server s(bigPage(6000));
  const std::string page = std::string(6000, 'p') + "1;2;";
  const std::string get11 = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
  int fd = connectTo();
  ASSERT_TRUE(sendAll(fd, get11));
  Response r = readResponse(fd);
  // Compared inside EXPECT_TRUE so that a mismatch prints the first 200 bytes and not two whole
  // pages.
  EXPECT_TRUE(r.raw == chunkedPage(r, page)) << r.raw.substr(0, 200);
  // Pipelined behind a page: each answer whole and in order, and the connection stays.
  ASSERT_TRUE(sendAll(fd, get11 + get11 + "GET /nowhere HTTP/1.1\r\nHost: a\r\n\r\n"));
  for (int i = 0; i < 2; ++i) {
    r = readResponse(fd);
    EXPECT_TRUE(r.raw == chunkedPage(r, page)) << i << r.raw.substr(0, 200);
  }
  // A stray or missing byte in the chunks before it would spoil this answer's status line.
  EXPECT_EQ(readResponse(fd).status, 404);
  ASSERT_TRUE(sendAll(fd, "HEAD / HTTP/1.1\r\nHost: a\r\n\r\n"));  // no route for HEAD
  EXPECT_EQ(readResponse(fd, true).status, 405);
  ASSERT_TRUE(sendAll(fd, get11));
  r = readResponse(fd);
  EXPECT_TRUE(r.raw == chunkedPage(r, page));
  ::close(fd);
  // The log line counts the page's bytes, with its status (the fourth line is the HEAD's).
  for (std::size_t i : {0, 1, 2, 4}) {
    std::string line = pageLogLine(s, i);
    EXPECT_NE(line.find("\"status\":200,\"error\":\"\","), std::string::npos) << line;
    // 6000 + 4 bytes of page: the chunk size lines and the last chunk aren't counted.
    EXPECT_NE(line.find("\"bytes_out\":6004}"), std::string::npos) << line;
  }
}

TEST(PageWire, OnHttp10APageRunsToTheClose) {
  Server s(bigPage(6000));
  const std::string page = std::string(6000, 'p') + "1;2;";
  // The second round asks for keep-alive, and the connection must close all the same: with neither
  // a length nor chunks, the close is what ends the body.
  for (std::string_view extra : {"", "Connection: keep-alive\r\n"}) {
    int fd = connectTo();
    ASSERT_TRUE(sendAll(fd, "GET / HTTP/1.0\r\n" + std::string(extra) + "\r\n"));
    std::string got = readUntilClose(fd);
    ::close(fd);
    const std::size_t date = got.find("Date: ");
    ASSERT_NE(date, std::string::npos) << got.substr(0, 200);
    // The + 2 takes in the line's own CRLF, so the single "\r\n" added after it below is the blank
    // line that ends the headers.
    const std::string dateLine = got.substr(date, got.find("\r\n", date) + 2 - date);
    EXPECT_TRUE(got == "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n" + dateLine + "\r\n" + page)
        << extra << got.substr(0, 200);
  }
}

TEST(PageWire, ALargePageLeavesWholeToASlowReader) {
  Server s(bigPage(700000));
  const std::string page = std::string(700000, 'p') + "1;2;";
  int fd = connectSlowReader();
  ASSERT_TRUE(sendAll(fd, "GET / HTTP/1.1\r\nHost: a\r\n\r\n"));
  std::this_thread::sleep_for(200ms);  // the server's send fills the socket and waits
  Response r = readResponse(fd);
  // Checked apart from the bytes, so that a page cut short shows up as two sizes.
  EXPECT_EQ(r.body.size(), page.size());
  EXPECT_TRUE(r.raw == chunkedPage(r, page));
  // The connection must still be usable after a send that had to wait for the reader.
  ASSERT_TRUE(sendAll(fd, "GET /nowhere HTTP/1.1\r\nHost: a\r\n\r\n"));
  EXPECT_EQ(readResponse(fd).status, 404);
  ::close(fd);
}

struct LoadFailure {
  std::map<std::string, std::string> files;
  std::string firstLine;
};

TEST(Loading, FailuresPanicOnStandardErrorWithStatusTwo) {
  // The folder of the first row isn't empty: the pattern is case-sensitive, so a.HTML doesn't
  // match. In the second, one unreadable view fails the whole load although a.html is fine.
  const LoadFailure rows[] = {
      {{{"a.HTML", "x"}}, "panic: template: pattern matches no files: `views/*.html`"},
      {{{"a.html", "ok"}, {"b.html", "<dir>"}}, "panic: read views/b.html: is a directory"},
      {{{"a.html", "{% define \"form\" %}1{% end %}\n{% define \"form\" %}2{% end %}"}},
       "panic: template: a.html:2: template: multiple definition of template \"form\""},
      // Nesting that would overflow the parser's stack is a parse error (the status checks
      // below see a normal exit, not a signal).
      {{{"a.html", "{{ " + repeat("(", 4000) + "x }}"}}, "panic: template: a.html:1: expression nests deeper than 100 levels"},
      {{{"a.html", "\n" + repeat("{% if true %}", 150) + repeat("{% end %}", 150)}},
       "panic: template: a.html:2: blocks nest deeper than 100 levels"},
  };
  for (const LoadFailure& row : rows) {
    // Doesn't wait for the start, since these servers end while loading.
    Server s(withViews(row.files, false));
    auto status = s.wait();
    ASSERT_TRUE(status.has_value());
    // WEXITSTATUS has a meaning only after a normal exit, so this check comes first.
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    EXPECT_EQ(s.out(), "");
    // Only the first line is compared. Without a line break, find gives npos and substr takes the
    // whole text.
    EXPECT_EQ(s.err().substr(0, s.err().find('\n')), row.firstLine);
  }
}

}  // namespace
