// The server never leaves main normally, so a sanitizer build checks for leaks when SIGQUIT ends
// it (see web_server.cc). This test drives every kind of request through one server, leaves
// connections open in each state, then quits it: the server must report no leak and no other
// sanitizer finding (e2e::Server fails the test on any report, and in a sanitizer build quits
// every other test's server the same way when the test ends). In a build without sanitizers it
// still checks that the quit after such traffic ends the process with status 2.

#include <csignal>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/e2e.h"

namespace {

using namespace e2e;

std::string form(std::string_view method, std::string_view target, std::string_view type, std::string_view body,
                 std::string_view extra = {}) {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
         "Content-Type: " + std::string(type) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         std::string(extra) + "\r\n" + std::string(body);
}

// Sends `raw` and closes without reading (the client vanishes mid-request).
void sendAndVanish(std::string_view raw) {
  int fd = connectTo();
  ASSERT_GE(fd, 0);
  sendAll(fd, raw);
  ::close(fd);
}

TEST(Leaks, NoneAfterEveryKindOfRequest) {
  Server s;
  const std::string multipart =
      "--b\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nann\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"message\"\r\n\r\nhello\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\n" +
      std::string(70000, 'z') + "\r\n--b--\r\n";
  const std::vector<std::string> requests = {
      get("/"),
      get("/css/style.css"),
      get("/css/style.css", "Range: bytes=0-3,5-9,-4\r\n"),
      get("/css/style.css", "Range: bytes=99999999-\r\n"),
      get("/images/logo.svg", "If-Modified-Since: Thu, 01 Jan 2037 00:00:00 GMT\r\n"),
      get("/images/nothing.png"),
      get("/nowhere?a=b&c=%41"),
      "HEAD / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
      form("POST", "/guestbook", "application/x-www-form-urlencoded", "name=a%20b&message=c+d"),
      form("POST", "/guestbook", "multipart/form-data; boundary=b", multipart),
      form("POST", "/guestbook", "multipart/form-data; boundary=b", "--b\r\nbroken"),
      form("POST", "/guestbook", "application/x-www-form-urlencoded; charset=utf-8; charset=latin1", "name=x"),
      "POST /guestbook HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n\r\n5\r\nname=\r\n3\r\nabc\r\n0\r\n\r\n",
      "DELETE /guestbook/1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
      "DELETE /guestbook/99999999999999999999 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
      get("/"),
      "GARBAGE\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: x\r\n" + std::string(70000, 'h') + ": v\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n",
      "OPTIONS * HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
      "GET / HTTP/1.0\r\n\r\n",
  };
  for (const std::string& r : requests) {
    SCOPED_TRACE(r.substr(0, 60));
    roundTrip(r, r.starts_with("HEAD"));
  }

  // Pipelined requests on one keep-alive connection.
  {
    int fd = connectTo();
    ASSERT_GE(fd, 0);
    std::string three = "GET /css/style.css HTTP/1.1\r\nHost: x\r\n\r\n";
    three += three + get("/");
    sendAll(fd, three);
    readUntilClose(fd);
    ::close(fd);
  }
  // Clients that vanish mid-head, mid-body and mid-answer.
  sendAndVanish("GET / HTTP/1.1\r\nHost: x\r\nX-Half: ");
  sendAndVanish(form("POST", "/guestbook", "application/x-www-form-urlencoded", "name=x&message=y").substr(0, 120));
  sendAndVanish(get("/css/style.css") + get("/"));

  // Connections still open when the quit arrives: idle after an answer, mid-head, mid-body.
  int idle = connectTo();
  ASSERT_GE(idle, 0);
  sendAll(idle, "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n");
  readResponse(idle);
  int midHead = connectTo();
  ASSERT_GE(midHead, 0);
  sendAll(midHead, "GET / HTTP/1.1\r\nHo");
  int midBody = connectTo();
  ASSERT_GE(midBody, 0);
  sendAll(midBody, "POST /guestbook HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                   "Content-Length: 100\r\n\r\nname=");
  std::this_thread::sleep_for(200ms);  // let the server take in what was sent

  s.signal(SIGQUIT);
  auto status = s.wait();
  for (int fd : {idle, midHead, midBody}) ::close(fd);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 2);
  EXPECT_EQ(s.err().find("LeakSanitizer"), std::string::npos) << s.err();
}

}  // namespace
