// Routing on the wire: the routed path and the outcome of each worked request against the real
// binary, the server's own answers, and the log line each routed request gets.
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/e2e.h"

namespace {

using namespace e2e;

constexpr std::string_view kNotFound = "{\"message\":\"Not Found\"}\n";
constexpr std::string_view kNotAllowed = "{\"message\":\"Method Not Allowed\"}\n";
constexpr std::string_view kHtml = "text/html; charset=UTF-8";
constexpr std::string_view kText = "text/plain; charset=UTF-8";
constexpr std::string_view kJson = "application/json";

// The repository's views, css and images, with a few files whose bytes the rows know.
Server::Options withFiles() {
  Server::Options o;
  o.prepare = [](const fs::path& d) {
    std::ofstream(d / "css/site.css") << "body{}";
    std::ofstream(d / "css/foo") << "foo";
    std::ofstream(d / "images/logo.png") << "png";
  };
  return o;
}

struct Row {
  std::string_view method, target;
  int status;
  std::string_view body;         // exact body; "*" for any (a rendered page)
  std::string_view allow;        // the one "Allow" value, or empty for none
  std::string_view contentType;  // empty for none; "*" for any (a static file's)
};

std::string requestFor(const Row& r) {
  std::string raw = std::string(r.method) + " " + std::string(r.target) + " HTTP/1.1\r\nHost: localhost\r\n";
  if (r.method == "POST") raw += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 0\r\n";
  return raw + "Connection: close\r\n\r\n";
}

void check(const Row& r, const Response& a) {
  SCOPED_TRACE(std::string(r.method) + " " + std::string(r.target));
  ASSERT_TRUE(a.complete) << a.raw;
  EXPECT_EQ(a.status, r.status);
  if (r.body != "*") {
    EXPECT_EQ(a.body, r.body);
  }
  EXPECT_EQ(a.headerCount("Allow"), r.allow.empty() ? 0 : 1);
  if (!r.allow.empty()) {
    EXPECT_EQ(a.header("Allow"), std::string(r.allow));
  }
  if (r.contentType != "*") {
    EXPECT_EQ(a.header("Content-Type").value_or(""), r.contentType);
  }
}

// The log line of the request with this method and target (the uri member is unique per row).
std::string lineFor(const Server& s, std::string_view method, std::string_view target) {
  std::string key = "\"method\":\"" + std::string(method) + "\",\"uri\":\"" + std::string(target) + "\"";
  for (int i = 0; i < 200; ++i) {
    for (const std::string& line : s.outLines())
      if (line.find(key) != std::string::npos) return line;
    std::this_thread::sleep_for(10ms);
  }
  return {};
}

TEST(RoutingWire, WorkedRequests) {
  Server s(withFiles());
  const Row rows[] = {
      {"GET", "/", 200, "*", "", kHtml},
      {"GET", "/?x=1", 200, "*", "", kHtml},
      {"POST", "/guestbook", 200, "*", "", kHtml},
      {"DELETE", "/guestbook/", 404, kNotFound, "", kJson},
      {"POST", "/guestbook/", 404, kNotFound, "", kJson},
      {"DELETE", "/guestbook", 405, kNotAllowed, "OPTIONS, POST", kJson},
      {"GET", "/guestbook", 405, kNotAllowed, "OPTIONS, POST", kJson},
      {"GET", "/guestbook/7", 405, kNotAllowed, "OPTIONS, DELETE", kJson},
      {"POST", "/%67uestbook", 404, kNotFound, "", kJson},
      {"GET", "/guestbookx", 404, kNotFound, "", kJson},
      {"GET", "/Guestbook", 404, kNotFound, "", kJson},
      {"GET", "//", 404, kNotFound, "", kJson},
      {"GET", "/index.html", 404, kNotFound, "", kJson},
      {"GET", "/css/site.css", 200, "body{}", "", "*"},
      {"GET", "/cssfoo", 200, "foo", "", "*"},
      {"GET", "/images/logo.png", 200, "png", "", "*"},
      {"POST", "/css/site.css", 405, kNotAllowed, "OPTIONS, GET", kJson},
      {"HEAD", "/", 405, "", "OPTIONS, GET", ""},
      {"HEAD", "/css/site.css", 405, "", "OPTIONS, GET", ""},
      {"HEAD", "/nowhere", 404, "", "", ""},
      {"get", "/", 405, kNotAllowed, "OPTIONS, GET", kJson},
      {"OPTIONS", "/", 204, "", "OPTIONS, GET", ""},
      {"OPTIONS", "/guestbook/7", 204, "", "OPTIONS, DELETE", ""},
      {"OPTIONS", "/guestbook/", 404, kNotFound, "", kJson},
      {"CONNECT", "localhost:1337", 404, kNotFound, "", kJson},
  };
  for (const Row& r : rows) {
    Response a = roundTrip(requestFor(r), r.method == "HEAD");
    check(r, a);
    std::string line = lineFor(s, r.method, r.target);
    EXPECT_NE(line.find("\"status\":" + std::to_string(r.status) + ","), std::string::npos)
        << r.method << " " << r.target << ": " << line;
  }

  // GET /css has an empty rest, which the static handler answers with a redirect.
  Response css = roundTrip(get("/css"));
  EXPECT_EQ(css.status, 301);
  EXPECT_EQ(css.header("Location"), "/css/");
}

// Each reaches the delete handler, whose answer shows the identifier it got: only a decimal
// number finds an entry, so %37 was not decoded. They wait their second side by side.
TEST(RoutingWire, DeleteTargetsReachTheHandlerWithTheRawIdentifier) {
  Server s(withFiles());
  const Row rows[] = {
      {"DELETE", "/guestbook/7", 404, "Entry not found", "", kText},
      {"DELETE", "/guestbook/7/x", 400, "Invalid ID", "", kText},
      {"DELETE", "/guestbook/%37", 400, "Invalid ID", "", kText},
      {"DELETE", "/guestbook/a%20b", 400, "Invalid ID", "", kText},
      {"DELETE", "/guestbook//", 400, "Invalid ID", "", kText},
  };
  std::vector<std::future<Response>> answers;
  for (const Row& r : rows) answers.push_back(std::async(std::launch::async, [&r] { return roundTrip(requestFor(r)); }));
  for (std::size_t i = 0; i < std::size(rows); ++i) check(rows[i], answers[i].get());
}

TEST(RoutingWire, OptionsStarIsAnsweredBeforeRoutingAndNotLogged) {
  Server s(withFiles());
  Response a = roundTrip("OPTIONS * HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header("Content-Length"), "0");
  EXPECT_EQ(a.body, "");
  roundTrip(get("/nowhere"));
  ASSERT_FALSE(lineFor(s, "GET", "/nowhere").empty());
  for (const std::string& line : s.outLines()) EXPECT_EQ(line.find("\"method\":\"OPTIONS\""), std::string::npos) << line;
}

TEST(RoutingWire, PrettyErrorBodies) {
  Server s(withFiles());
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"/nowhere", kNotFound},
      {"/nowhere?pretty", "{\n  \"message\": \"Not Found\"\n}\n"},
      {"/nowhere?pretty=0", "{\n  \"message\": \"Not Found\"\n}\n"},
      {"/nowhere?pretty=", "{\n  \"message\": \"Not Found\"\n}\n"},
      {"/nowhere?Pretty", kNotFound},
      {"/guestbook?pretty", "{\n  \"message\": \"Method Not Allowed\"\n}\n"},
  };
  for (auto [target, body] : rows) {
    Response a = roundTrip(get(target));
    EXPECT_EQ(a.body, body) << target;
    EXPECT_EQ(a.header("Content-Type"), "application/json") << target;
    EXPECT_EQ(a.header("Content-Length"), std::to_string(body.size())) << target;
  }
}

}  // namespace
