// Static routes on the wire: routing of the prefixes, the names they reach, redirects, the
// server's answers around them, and large files.

#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/e2e.h"

namespace {

using namespace e2e;

void put(const fs::path& file, std::string_view content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

Server::Options withFiles() {
  Server::Options o;
  o.copy = {"views"};
  o.prepare = [](const fs::path& d) {
    put(d / "css/site.css", "body{}");
    put(d / "css/a-rather-long-style-sheet-name.css", "long");
    put(d / "css/index.html", "css index");
    put(d / "css/A.css", "upper A");
    put(d / "css/a\\b.css", "backslash");
    put(d / "css/100%.css", "percent");
    put(d / "css/foo", "foo");
    put(d / "css/\xFF", "byte FF");
    put(d / "css/sub/x.css", "x");
    put(d / "images/.png", "dot png");
  };
  return o;
}

struct Row {
  std::string request;   // method and target
  int status;
  std::string expect;    // the body, or the Location of a 301
};

TEST(StaticWire, OutcomePerRequest) {
  Server s(withFiles());
  const std::string notFound = "{\"message\":\"Not Found\"}\n";
  const std::string serverError = "{\"message\":\"Internal Server Error\"}\n";
  const std::string notAllowed = "{\"message\":\"Method Not Allowed\"}\n";
  const Row rows[] = {
      {"GET /css/site.css", 200, "body{}"},
      {"GET /css", 301, "/css/"},
      {"GET /css?x=1", 301, "/css/"},
      {"GET /css/", 200, "css index"},
      {"GET /css/sub", 301, "/css/sub/"},
      {"GET /css/sub/", 404, notFound},
      {"GET /cssfoo", 200, "foo"},
      {"GET /images.png", 200, "dot png"},
      {"GET /css/../site.css", 404, notFound},
      {"GET /css/%2e%2e/site.css", 404, notFound},
      {"GET /css/sub/../site.css", 200, "body{}"},
      {"GET /css//site.css", 404, notFound},
      {"GET /css/%00", 404, notFound},
      {"GET /css/%FF", 404, notFound},
      {"GET /css/a%5Cb.css", 200, "backslash"},
      {"GET /css/100%2525.css", 200, "percent"},
      {"GET /css/100%25.css", 500, serverError},
      {"GET /c%73s/site.css", 404, notFound},
      {"GET /css/%41.css", 200, "upper A"},
      {"GET /css/sub%2Fx.css", 200, "x"},
      {"POST /css/site.css", 405, notAllowed},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.request);
    std::size_t blank = r.request.find(' ');
    std::string raw = r.request.substr(0, blank) + " " + r.request.substr(blank + 1) +
                      " HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    Response a = roundTrip(raw);
    EXPECT_EQ(a.status, r.status);
    if (r.status == 301) {
      EXPECT_EQ(a.header("Location"), r.expect);
      EXPECT_EQ(a.body, "");
    } else {
      EXPECT_EQ(a.body, r.expect);
    }
    if (r.status == 405) EXPECT_EQ(a.header("Allow"), "OPTIONS, GET");
  }
  Response file = roundTrip(get("/css/site.css"));
  EXPECT_EQ(file.header("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(file.header("Content-Length"), "6");
  EXPECT_EQ(file.header("Accept-Ranges"), "bytes");
  // The type of a name too long for a string's inline buffer (the server once read it freed).
  Response longName = roundTrip(get("/css/a-rather-long-style-sheet-name.css"));
  EXPECT_EQ(longName.body, "long");
  EXPECT_EQ(longName.header("Content-Type"), "text/css; charset=utf-8");
  ASSERT_TRUE(file.header("Last-Modified"));
  EXPECT_EQ(roundTrip(get("/css/site.css", "If-Modified-Since: " + *file.header("Last-Modified") + "\r\n")).status, 304);
  Response range = roundTrip(get("/css/site.css", "Range: bytes=1-2\r\n"));
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.body, "od");

  // HEAD is not GET: the router answers, and no file header reaches the client.
  Response head = roundTrip("HEAD /css/site.css HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", true);
  EXPECT_EQ(head.status, 405);
  EXPECT_EQ(head.header("Allow"), "OPTIONS, GET");
  EXPECT_FALSE(head.header("Last-Modified"));
  EXPECT_EQ(head.body, "");
}

TEST(StaticWire, ARedirectCarriesNoInjectedHeaderField) {
  Server s(withFiles());
  // The name cleans to the directory itself, while the decoded path holds CR LF.
  Response a = roundTrip(get("/css/q%0d%0aSet-Cookie:%20a=b/.."));
  EXPECT_EQ(a.status, 301);
  EXPECT_FALSE(a.header("Set-Cookie")) << a.raw;
}

TEST(StaticWire, FilesAndDirectoriesMadeAfterStartAreServed) {
  Server::Options o;
  o.copy = {"views"};
  Server s(o);
  EXPECT_EQ(roundTrip(get("/css/late.css")).status, 404);
  put(s.dir() / "css/late.css", "late");
  Response a = roundTrip(get("/css/late.css"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "late");
}

long peakResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

TEST(StaticWire, LargeFilesAreServedIntactWithBoundedMemory) {
  std::string mib(1 << 20, '\0');
  std::mt19937 rng(7);
  for (char& c : mib) c = static_cast<char>(rng());
  Server::Options o = withFiles();
  o.prepare = [&mib](const fs::path& d) {
    put(d / "images/one.bin", mib);
    // 256 MiB of holes: cheap to make, and far more than a server that holds it would hide.
    put(d / "images/big.bin", "");
    ASSERT_EQ(::truncate((d / "images/big.bin").c_str(), 256 << 20), 0);
  };
  Server s(o);
  Response one = roundTrip(get("/images/one.bin"));
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.header("Content-Type"), "application/octet-stream");
  EXPECT_TRUE(one.body == mib) << "the 1 MiB body differs";

  const long before = peakResidentKiB(s.pid());
  int fd = connectTo();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendAll(fd, get("/images/big.bin")));
  std::size_t total = 0;
  std::vector<char> buf(1 << 16);
  for (ssize_t n; (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0;) total += static_cast<std::size_t>(n);
  ::close(fd);
  EXPECT_GT(total, std::size_t{256} << 20);
  const long after = peakResidentKiB(s.pid());
  EXPECT_LT(after - before, 16 * 1024) << "peak memory grew from " << before << " KiB to " << after << " KiB";
}

}  // namespace
