// The add and delete routes against the real binary.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/e2e.h"

namespace {

using namespace e2e;

// Small views that show exactly what each template receives.
const std::string kIndexView =
    "{% define \"index\" %}{% for e in Data.Entries %}[{{ e.Id }}|{{ e.Name }}|{{ e.Message }}]{% end %}{% end %}\n";
const std::string kFormView = "{% define \"form\" %}<form></form>{% end %}\n";
// The form and the entry are separate strings so that a test can leave out either one.
const std::string kEntryView = "{% define \"oob-entry\" %}<li id=\"{{ Id }}\">{{ Name }}|{{ Message }}</li>{% end %}\n";

Server::Options withViews(std::string views) {
  Server::Options o;
  o.copy = {};
  // The text is moved into the hook because the hook runs after this function has returned.
  o.prepare = [views = std::move(views)](const fs::path& dir) {
    fs::create_directories(dir / "views");
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete when the hook returns.
    std::ofstream(dir / "views" / "test.html") << views;
  };
  return o;
}

// An empty contentType leaves the header out altogether. Each line in extraHeaders must bring its
// own CRLF, because the blank line that ends the head is added right after it.
std::string post(std::string_view target, std::string_view contentType, std::string_view body,
                 std::string_view extraHeaders = {}) {
  std::string r = "POST " + std::string(target) + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n";
  if (!contentType.empty()) r += "Content-Type: " + std::string(contentType) + "\r\n";
  r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  r += extraHeaders;
  return r + "\r\n" + std::string(body);
}

std::string del(std::string_view target) {
  return "DELETE " + std::string(target) + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
}

const char* kForm = "application/x-www-form-urlencoded";

std::string page() { return roundTrip(get("/")).body; }

// The request log line of the n-th request (counting from 0) whose "uri" is `uri`.
std::string logLine(const Server& s, std::string_view uri, std::size_t n = 0) {
  // The closing quote is part of the key, so "/guestbook" does not match the line of
  // "/guestbook/1".
  std::string key = "\"uri\":\"" + std::string(uri) + "\"";
  for (const std::string& line : s.outLines())
    if (line.find(key) != std::string::npos && n-- == 0) return line;
  // An empty string means that there is no such line, and the callers' searches in it then fail.
  return {};
}

TEST(AddEntry, AddsAtTheEndAndTheListShowsIt) {
  Server s(withViews(kIndexView + kFormView + kEntryView));
  // The list starts with two entries, so the first one added gets id 3.
  Response r = roundTrip(post("/guestbook", kForm, "name=Ann&message=Hi"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/html; charset=UTF-8");
  EXPECT_EQ(r.body, "<form></form><li id=\"3\">Ann|Hi</li>");
  EXPECT_EQ(page(), "[1|Ada|Hello from the first guest!][2|Grace|What a lovely little guestbook.][3|Ann|Hi]");

  // No body and no query: an entry with empty texts; the query serves a body of another type.
  EXPECT_EQ(roundTrip(post("/guestbook", "", "")).body, "<form></form><li id=\"4\">|</li>");
  // The query is percent-decoded to <b> and the template escapes it again. The name=x in the JSON
  // body is ignored.
  EXPECT_EQ(roundTrip(post("/guestbook?name=q&message=%3Cb%3E", "application/json", "name=x")).body,
            "<form></form><li id=\"5\">q|&lt;b&gt;</li>");
}

TEST(AddEntry, MultipartBodyComesAfterTheQuery) {
  Server s(withViews(kIndexView + kFormView + kEntryView));
  std::string body =
      "--zz\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nb\r\n"
      "--zz\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"a.txt\"\r\n\r\nfile\r\n"
      "--zz\r\nContent-Disposition: form-data; name=\"message\"\r\n\r\nfrom the body\r\n--zz--\r\n";
  // Both the query and the body give a name, and the first value, q from the query, wins. The
  // message exists only in the body, and the file part adds nothing.
  Response r = roundTrip(post("/guestbook?name=q", "multipart/form-data; boundary=zz", body));
  EXPECT_EQ(r.body, "<form></form><li id=\"3\">q|from the body</li>");
}

// Open descriptors of the server that refer to regular files, named or not.
int openRegularFiles(const Server& s) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(s.pid()) + "/fd")) {
    std::error_code ec;
    if (fs::is_regular_file(e.path(), ec)) ++n;  // follows the link to what it refers to
  }
  return n;
}

constexpr long kMiB = 1024;  // in the kB of /proc/PID/status

// File content is counted and dropped as it streams: a file part that fits the 32 MiB file
// budget is not held, a larger one goes to no temporary file, and neither costs memory.
TEST(AddEntry, FilePartsReachNeitherDiskNorMemory) {
  Server s(withViews(kIndexView + kFormView + kEntryView));
  ASSERT_EQ(roundTrip(get("/")).status, 200);
  const long peakBefore = procStatusKiB(s.pid(), "VmHWM");
  const int filesBefore = openRegularFiles(s);
  const std::string close = "--zz--\r\n";
  auto file = [](std::string_view name, std::size_t size) {
    return "--zz\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"; filename=\"f\"\r\n\r\n" +
           std::string(size, 'x') + "\r\n";
  };
  std::string body = file("fits", 30 << 20) + file("big", 64 << 20) +
                     "--zz\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nbig\r\n" + close;
  std::string request = post("/guestbook", "multipart/form-data; boundary=zz", body);
  int fd = connectTo();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendAll(fd, std::string_view(request).substr(0, request.size() - close.size())));
  EXPECT_EQ(openRegularFiles(s), filesBefore) << "no temporary file while the body streams";
  ASSERT_TRUE(sendAll(fd, close));
  Response r = readResponse(fd);
  ::close(fd);
  EXPECT_EQ(r.body, "<form></form><li id=\"3\">big|</li>");
  EXPECT_EQ(openRegularFiles(s), filesBefore);
  // Holding the 30 MiB file would raise the peak by that much.
  EXPECT_LT(procStatusKiB(s.pid(), "VmHWM") - peakBefore, 12 * kMiB);
}

// One hundred heads that declare 10 MiB URL-encoded bodies and send almost nothing: the server
// reserves nothing on their word. "100 Continue" comes when the form reader starts to read.
TEST(AddEntry, DeclaredLengthsReserveNoMemory) {
  Server s(withViews(kIndexView + kFormView + kEntryView));
  ASSERT_EQ(roundTrip(get("/")).status, 200);
  const long before = procStatusKiB(s.pid(), "VmRSS");
  const std::string head =
      "POST /guestbook HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 10485760\r\nExpect: 100-continue\r\n\r\n";
  std::vector<int> fds;
  for (int i = 0; i < 100; ++i) {
    int fd = connectTo();
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
    ASSERT_TRUE(sendAll(fd, head));
  }
  for (int fd : fds) {
    ASSERT_EQ(readResponse(fd).status, 100);
    ASSERT_TRUE(sendAll(fd, "name=held&"));
  }
  // Reserving the declared lengths would take 1,000 MiB.
  EXPECT_LT(procStatusKiB(s.pid(), "VmRSS") - before, 64 * kMiB);
  for (int fd : fds) ::close(fd);
}

// A URL-encoded body of two million pieces costs a small multiple of its 4 MiB, not the
// hundreds of MiB that a pair of strings per piece would; the field after them is still found.
TEST(AddEntry, ManyShortPiecesCostNoMoreThanTheirBytes) {
  Server s(withViews(kIndexView + kFormView + kEntryView));
  ASSERT_EQ(roundTrip(get("/")).status, 200);
  const long peakBefore = procStatusKiB(s.pid(), "VmHWM");
  std::string body;
  for (int i = 0; i < 2 << 20; ++i) body += "a&";
  body += "name=last";
  Response r = roundTrip(post("/guestbook", kForm, body));
  EXPECT_EQ(r.body, "<form></form><li id=\"3\">last|</li>");
  EXPECT_LT(procStatusKiB(s.pid(), "VmHWM") - peakBefore, 48 * kMiB);
}

// Tens of thousands of parameters in a Content-Type or a part's Content-Disposition are read
// (repeats are found by sorting them); a repeat with another value still makes the header
// unusable, wherever it stands.
TEST(AddEntry, HeadersWithManyParameters) {
  Server s(withViews(kIndexView + kFormView + kEntryView));
  std::string params;
  for (int i = 0; i < 80'000; ++i) params += ";p" + std::to_string(i) + "=v";
  Response read = roundTrip(post("/guestbook?name=q", std::string(kForm) + params + ";p0=v", "name=body"));
  EXPECT_EQ(read.body, "<form></form><li id=\"3\">body|</li>");
  Response dup = roundTrip(post("/guestbook?name=q", std::string(kForm) + params + ";p0=w", "name=body"));
  EXPECT_EQ(dup.body, "<form></form><li id=\"4\">q|</li>");

  std::string disposition = "form-data";
  for (int i = 0; i < 100'000; ++i) disposition += ";x" + std::to_string(i) + "=1";
  std::string body = "--zz\r\nContent-Disposition: " + disposition + "; name=message\r\n\r\nm\r\n--zz--\r\n";
  Response part = roundTrip(post("/guestbook", "multipart/form-data; boundary=zz", body));
  EXPECT_EQ(part.body, "<form></form><li id=\"5\">|m</li>");
}

TEST(AddEntry, SeveralMegabyteNameIsStoredWhole) {
  Server s(withViews(kIndexView + kFormView + kEntryView));
  // 3 << 20 is 3,145,728 bytes, far more than one read from a socket is likely to return.
  std::string name(3 << 20, 'n');
  Response r = roundTrip(post("/guestbook", kForm, "message=m&name=" + name));
  EXPECT_EQ(r.body, "<form></form><li id=\"3\">" + name + "|m</li>");
  EXPECT_NE(page().find("[3|" + name + "|m]"), std::string::npos);
}

struct Outcome {
  const char* what;
  // Only the templates besides the index, which the test always adds so that the page can show the
  // new entry.
  std::string views;
  int status;
  std::string contentType;
  std::string body;
  bool logsError;
};

void PrintTo(const Outcome& o, std::ostream* os) { *os << o.what; }

class AddOutcomes : public ::testing::TestWithParam<Outcome> {};

// The four outcomes of the two renders; the entry is added in every one.
TEST_P(AddOutcomes, AnswerAndLogLine) {
  const Outcome& o = GetParam();
  Server s(withViews(kIndexView + o.views));
  Response r = roundTrip(post("/guestbook", kForm, "name=Ann&message=Hi"));
  EXPECT_EQ(r.status, o.status) << o.what;
  EXPECT_EQ(r.header("Content-Type"), o.contentType) << o.what;
  EXPECT_EQ(r.body, o.body) << o.what;
  EXPECT_NE(page().find("[3|Ann|Hi]"), std::string::npos) << o.what;

  // The page was requested after the add, so the test waits for the page's line before it looks
  // for the line of the add.
  ASSERT_TRUE(s.waitForOut("\"uri\":\"/\""));
  std::string line = logLine(s, "/guestbook");
  // The comma here and the brace below end the numbers, so a longer number with the same first
  // digits does not match.
  EXPECT_NE(line.find("\"status\":" + std::to_string(o.status) + ","), std::string::npos) << line;
  EXPECT_NE(line.find("\"bytes_out\":" + std::to_string(o.body.size()) + "}"), std::string::npos) << line;
  if (o.logsError) {
    // The log line is JSON, so the quotes inside the message appear with backslashes.
    EXPECT_NE(line.find("\"error\":\"template: \\\"oob-entry\\\" is undefined\""), std::string::npos) << line;
  } else {
    EXPECT_NE(line.find("\"error\":\"\""), std::string::npos) << line;
  }
}

// A missing form alone is neither an error to the client nor in the log. A missing entry is logged
// but still answered with 200, and only when both are missing does the client get 500.
INSTANTIATE_TEST_SUITE_P(
    Views, AddOutcomes,
    ::testing::Values(
        Outcome{"BothRender", kFormView + kEntryView, 200, "text/html; charset=UTF-8",
                "<form></form><li id=\"3\">Ann|Hi</li>", false},
        Outcome{"NoForm", kEntryView, 200, "text/html; charset=UTF-8", "<li id=\"3\">Ann|Hi</li>", false},
        Outcome{"NoEntry", kFormView, 200, "text/html; charset=UTF-8", "<form></form>", true},
        Outcome{"Neither", "", 500, "application/json", "{\"message\":\"Internal Server Error\"}\n", true}));

// The interim answer comes when the route starts to read a form body, and only then.
TEST(AddEntry, HundredContinueWhenTheFormBodyIsRead) {
  Server s(withViews(kIndexView + kFormView + kEntryView));
  std::string body = "name=Cy&message=Yo";
  int fd = connectTo();
  ASSERT_GE(fd, 0);
  std::string head = post("/guestbook", kForm, body, "Expect: 100-continue\r\n");
  // The request is built whole so that Content-Length is right, here 18, and then the body is cut
  // off to be sent later.
  head.resize(head.size() - body.size());
  ASSERT_TRUE(sendAll(fd, head));
  // The body is held back until this answer is read. A server that waited for the body first would
  // leave both sides waiting.
  Response interim = readResponse(fd);
  EXPECT_EQ(interim.statusLine, "HTTP/1.1 100 Continue");
  ASSERT_TRUE(sendAll(fd, body));
  Response r = readResponse(fd);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<form></form><li id=\"3\">Cy|Yo</li>");
  ::close(fd);

  // A body of a type the route does not read: the final answer comes without the interim one.
  fd = connectTo();
  ASSERT_GE(fd, 0);
  head = post("/guestbook?name=q", "application/json", "{}", "Expect: 100-continue\r\n");
  // Takes off the two bytes of "{}", which are not sent at all.
  head.resize(head.size() - 2);
  ASSERT_TRUE(sendAll(fd, head));
  // The first answer read is already the final one, which shows that no interim answer came before
  // it.
  r = readResponse(fd);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<form></form><li id=\"4\">q|</li>");
  ::close(fd);
}

struct Sent {
  int fd;
  std::string target;
};

// Sends every request on a connection of its own at once; returns the answers in order.
std::vector<Response> deleteAll(const std::vector<std::string>& targets) {
  std::vector<int> fds;
  // All requests are sent before any answer is read, so their waits overlap and the whole batch
  // takes about as long as one delete.
  for (const auto& t : targets) {
    int fd = connectTo();
    sendAll(fd, del(t));
    fds.push_back(fd);
  }
  std::vector<Response> out;
  for (int fd : fds) {
    out.push_back(readResponse(fd));
    ::close(fd);
  }
  return out;
}

TEST(DeleteEntry, AnswersAfterTheWait) {
  Server s(withViews(kIndexView));
  // The id is taken from the raw path: %37 is not decoded to 7, and 7/x arrives as one id instead
  // of missing the route. 9223372036854775808 is one above the 64-bit maximum. 4294967297 and -0
  // are valid integers that match no entry.
  std::vector<std::string> targets = {"/guestbook/1", "/guestbook/abc", "/guestbook/%37", "/guestbook/7/x",
                                      "/guestbook/9223372036854775808", "/guestbook/4294967297", "/guestbook/-0"};
  std::vector<Response> r = deleteAll(targets);
  // The status line with its CRLF is 17 bytes long.
  EXPECT_EQ(r[0].raw.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(r[0].header("Content-Length"), "0");
  EXPECT_EQ(r[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(r[0].body, "");
  // Targets 1 to 4 do not parse as ids and get 400, while 5 and 6 parse but find nothing and get
  // 404.
  for (std::size_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(r[i].status, 400) << targets[i];
    EXPECT_EQ(r[i].header("Content-Type"), "text/plain; charset=UTF-8") << targets[i];
    EXPECT_EQ(r[i].header("Content-Length"), "10") << targets[i];
    EXPECT_EQ(r[i].body, "Invalid ID") << targets[i];
  }
  for (std::size_t i = 5; i <= 6; ++i) {
    EXPECT_EQ(r[i].status, 404) << targets[i];
    EXPECT_EQ(r[i].header("Content-Type"), "text/plain; charset=UTF-8") << targets[i];
    EXPECT_EQ(r[i].body, "Entry not found") << targets[i];
  }
  EXPECT_EQ(page(), "[2|Grace|What a lovely little guestbook.]");
  EXPECT_EQ(roundTrip(del("/guestbook/1")).body, "Entry not found");

  // Every answer's log line shows the wait.
  ASSERT_TRUE(s.waitForLines(targets.size() + 2));
  for (const auto& t : targets) {
    std::string line = logLine(s, t);
    auto at = line.find("\"latency\":");
    ASSERT_NE(at, std::string::npos) << t << ": " << line;
    // The key "latency": is 10 characters long, and stoll stops at the first character after the
    // digits. The value is in nanoseconds, so the bound is one second.
    EXPECT_GE(std::stoll(line.substr(at + 10)), 1'000'000'000) << line;
  }
}

TEST(DeleteEntry, ConcurrentDeletesOfOneEntry) {
  Server s(withViews(kIndexView));
  std::vector<Response> r = deleteAll({"/guestbook/2", "/guestbook/2"});
  std::vector<int> statuses = {r[0].status, r[1].status};
  // Either request may be the one that removes the entry, so the statuses are sorted before the
  // comparison.
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<int>{200, 404}));
  EXPECT_EQ(page(), "[1|Ada|Hello from the first guest!]");
}

TEST(DeleteEntry, ClientThatLeavesDuringTheWaitStillRemovesTheEntry) {
  Server s(withViews(kIndexView));
  int fd = connectTo();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendAll(fd, del("/guestbook/1")));
  // Gives the server time to read the request and begin its wait before the connection closes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::close(fd);
  // No answer can be read any more, so the log line is the sign that the request has ended. Five
  // seconds leave ample room for the wait of one second.
  ASSERT_TRUE(s.waitForOut("\"uri\":\"/guestbook/1\"", std::chrono::seconds(5)));
  EXPECT_EQ(page(), "[2|Grace|What a lovely little guestbook.]");
}

}  // namespace
