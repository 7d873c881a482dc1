// Static routes on the wire: routing of the prefixes, the names they reach, redirects, the
// server's answers around them, and large files.

#include <fcntl.h>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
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

/// css/small.css ("small") and images/big.bin, `mib` MiB of holes: a file that takes long to
/// send when the client does not read.
Server::Options withSmallAndSparseFile(int mib) {
  Server::Options o = withFiles();
  o.prepare = [mib](const fs::path& d) {
    put(d / "css/small.css", "small");
    put(d / "images/big.bin", "");
    ASSERT_EQ(::truncate((d / "images/big.bin").c_str(), static_cast<off_t>(mib) << 20), 0);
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
    if (r.status == 405) {
      EXPECT_EQ(a.header("Allow"), "OPTIONS, GET");
    }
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
  // Checked first because the header test below proves something only if the redirect was really
  // built from this path.
  EXPECT_EQ(a.status, 301);
  EXPECT_FALSE(a.header("Set-Cookie")) << a.raw;
}

// The first request misses on purpose: the same server must then find the file, so neither a
// listing made at the start nor an earlier 404 may be remembered.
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

long peakResidentKiB(pid_t pid) { return procStatusKiB(pid, "VmHWM"); }

TEST(StaticWire, LargeFilesAreServedIntactWithBoundedMemory) {
  std::string mib(1 << 20, '\0');
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (char& c : mib) c = static_cast<char>(rng());
  Server::Options o = withFiles();
  // This replaces the preparation from withFiles(), so none of its css files are made here; only
  // the copy list is kept.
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
  // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both bodies on a mismatch.
  EXPECT_TRUE(one.body == mib) << "the 1 MiB body differs";

  // Read after the first transfer, so memory the server needs for any file answer is already part
  // of the baseline.
  const long before = peakResidentKiB(s.pid());
  int fd = connectTo();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendAll(fd, get("/images/big.bin")));
  std::size_t total = 0;
  std::vector<char> buf(1 << 16);
  // The bytes are counted and dropped, so the test does not hold the 256 MiB either. The loop ends
  // when the server closes the connection or recv fails.
  for (ssize_t n; (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0;) total += static_cast<std::size_t>(n);
  ::close(fd);
  // The count includes the response head, so a complete answer is larger than the file's 268435456
  // bytes.
  EXPECT_GT(total, std::size_t{256} << 20);
  const long after = peakResidentKiB(s.pid());
  // The limit is 16 MiB, a sixteenth of the file.
  EXPECT_LT(after - before, 16 * 1024) << "peak memory grew from " << before << " KiB to " << after << " KiB";
}

TEST(StaticWire, FileBytesSentStraightFromTheFileKeepTheirRangesAndTheConnection) {
  // File bodies of more than 2 KiB go from the file to the socket without a copy, corked when
  // longer than two 32 KiB pieces; up to 2 KiB they are read and gathered. Either way the bytes,
  // their lengths and the connection's next answer hold.
  std::string data(100000, '\0');
  std::mt19937 rng(11);
  for (char& c : data) c = static_cast<char>(rng());
  Server::Options o = withFiles();
  o.prepare = [&data](const fs::path& d) { put(d / "images/data.bin", data); };
  Server s(o);
  int fd = connectTo();
  ASSERT_GE(fd, 0);
  struct Row {
    std::string range;
    int status;
    std::string body;  // for one range; for several, each slice must appear in order
    std::vector<std::string> parts;
  } rows[] = {
      {"", 200, data, {}},
      {"bytes=1000-70999", 206, data.substr(1000, 70000), {}},
      {"bytes=-2048", 206, data.substr(data.size() - 2048), {}},
      {"bytes=-2049", 206, data.substr(data.size() - 2049), {}},
      {"bytes=0-65535", 206, data.substr(0, 65536), {}},
      {"bytes=5-9", 206, data.substr(5, 5), {}},
      {"bytes=0-9,2000-49999,99990-", 206, "", {data.substr(0, 10), data.substr(2000, 48000), data.substr(99990)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.range);
    // Every answer on the same connection: a wrong length would break the next one.
    std::string request = "GET /images/data.bin HTTP/1.1\r\nHost: localhost\r\n";
    if (!row.range.empty()) request += "Range: " + row.range + "\r\n";
    ASSERT_TRUE(sendAll(fd, request + "\r\n"));
    Response r = readResponse(fd);
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    if (row.parts.empty()) {
      EXPECT_TRUE(r.body == row.body) << "the body differs";
    } else {
      std::size_t at = 0;
      for (const std::string& part : row.parts) {
        std::size_t found = r.body.find(part, at);
        EXPECT_NE(found, std::string::npos) << "a part of " << part.size() << " bytes is missing";
        if (found != std::string::npos) at = found + part.size();
      }
    }
  }
  ::close(fd);
}

TEST(StaticWire, ARequestThatArrivesWhileAFileIsStillGoingOutIsAnswered) {
  // The next request comes in a write of its own while the server waits for room to send the
  // file (the client reads nothing yet): the loop sees it arrive while no read is waiting, and
  // the connection must still find it once the answer is out.
  Server s(withSmallAndSparseFile(32));
  int fd = connectTo();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendAll(fd, "GET /images/big.bin HTTP/1.1\r\nHost: localhost\r\n\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(sendAll(fd, "GET /css/small.css HTTP/1.1\r\nHost: localhost\r\n\r\n"));
  Response big = readResponse(fd);
  ASSERT_TRUE(big.complete);
  EXPECT_EQ(big.status, 200);
  EXPECT_EQ(big.body.size(), std::size_t{32} << 20);
  Response next = readResponse(fd, false, std::chrono::seconds(5));
  ASSERT_TRUE(next.complete) << "the second request got no answer";
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, "small");
  ::close(fd);
}

TEST(StaticWire, AClientThatVanishesWhileAFileIsSentEndsOnlyItsConnection) {
  // The file's bytes go out with sendfile, which cannot be told not to raise SIGPIPE.
  Server s(withSmallAndSparseFile(16));
  for (int i = 0; i < 3; ++i) {
    int fd = connectTo();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, "GET /images/big.bin HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    char some[1000];
    ASSERT_GT(::recv(fd, some, sizeof some, 0), 0);
    // The end of the request first, then a reset: the server's next send fails with EPIPE.
    ::shutdown(fd, SHUT_WR);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the server hit the reset
  Response after = roundTrip(get("/css/small.css"));
  EXPECT_EQ(after.status, 200) << "the server did not survive: " << s.err();
}

/// Sets the modification time of `file`; false when its file system cannot keep that time.
bool touch(const fs::path& file, std::int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  struct stat st;
  return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0 && ::stat(file.c_str(), &st) == 0 &&
         st.st_mtim.tv_sec == seconds;
}

struct DateRow {
  std::string file;
  std::int64_t seconds;       // the modification time
  std::string lastModified;   // empty: none
  std::string before;         // an HTTP date earlier than the time
};

TEST(StaticWire, ModificationTimesFarFromNowKeepTheirTrueDate) {
  const DateRow rows[] = {
      {"css/2300.css", 10413792000, "Mon, 01 Jan 2300 00:00:00 GMT", "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"css/1960.css", -315619200, "Fri, 01 Jan 1960 00:00:00 GMT", "Thu, 31 Dec 1959 23:59:59 GMT"},
      // Past year 9999, where an HTTP date has no digits for the year (tmpfs keeps such times).
      {"css/12000.css", 253402300800 + 2000LL * 31556952, "", "Fri, 31 Dec 9999 23:59:59 GMT"},
  };
  bool kept[std::size(rows)] = {};
  Server::Options o = withFiles();
  // tmpfs keeps any time; ext4 keeps times up to 2446.
  if (fs::is_directory("/dev/shm")) o.tempRoot = "/dev/shm";
  o.prepare = [&](const fs::path& d) {
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      put(d / rows[i].file, "a{}");
      kept[i] = touch(d / rows[i].file, rows[i].seconds);
    }
  };
  Server s(o);
  if (!kept[0] || !kept[1]) GTEST_SKIP() << "the file system of " << s.dir() << " cannot keep a time in 1960 or 2300";
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const DateRow& r = rows[i];
    SCOPED_TRACE(r.file);
    if (!kept[i]) {
      std::cout << "skipped " << r.file << ": its file system cannot keep the time\n";
      continue;
    }
    const std::string target = "/" + r.file;
    Response a = roundTrip(get(target));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Last-Modified").value_or(""), r.lastModified);
    EXPECT_EQ(a.body, "a{}");
    // The conditions compare the true time, shown or not.
    EXPECT_EQ(roundTrip(get(target, "If-Modified-Since: " + r.before + "\r\n")).status, 200);
    EXPECT_EQ(roundTrip(get(target, "If-Unmodified-Since: " + r.before + "\r\n")).status, 412);
    EXPECT_EQ(roundTrip(get(target, "If-Range: " + r.before + "\r\nRange: bytes=0-0\r\n")).status, 200);
    if (r.lastModified.empty()) continue;
    EXPECT_EQ(roundTrip(get(target, "If-Modified-Since: " + r.lastModified + "\r\n")).status, 304);
    EXPECT_EQ(roundTrip(get(target, "If-Unmodified-Since: " + r.lastModified + "\r\n")).status, 200);
    EXPECT_EQ(roundTrip(get(target, "If-Range: " + r.lastModified + "\r\nRange: bytes=0-0\r\n")).status, 206);
  }
}

constexpr std::int64_t kLargestFile = std::numeric_limits<std::int64_t>::max();  // 2^63 - 1 bytes

/// A folder of /tmp or /dev/shm whose file system holds a sparse file of kLargestFile bytes
/// (tmpfs does; ext4 stops at 16 TiB), or the empty path.
fs::path rootForLargestFile() {
  for (const char* root : {"/tmp", "/dev/shm"}) {
    std::string probe = std::string(root) + "/guestbook-sparse-XXXXXX";
    int fd = ::mkstemp(probe.data());
    if (fd < 0) continue;
    const bool holds = ::ftruncate(fd, kLargestFile) == 0;
    ::close(fd);
    ::unlink(probe.c_str());
    if (holds) return root;
  }
  return {};
}

/// Sends `request` and reads the status line and header fields of the answer only, then closes:
/// the body may be far too long to read.
std::pair<int, std::map<std::string, std::string>> headOnly(const std::string& request) {
  std::pair<int, std::map<std::string, std::string>> out{0, {}};
  int fd = connectTo();
  if (fd < 0 || !sendAll(fd, request)) return out;
  std::string head;
  char c;
  while (!head.ends_with("\r\n\r\n") && head.size() < 65536 && ::recv(fd, &c, 1, 0) == 1) head += c;
  ::close(fd);
  std::size_t lineEnd = head.find("\r\n");
  if (head.size() < 12 || lineEnd == std::string::npos) return out;
  out.first = std::stoi(head.substr(9, 3));
  for (std::size_t at = lineEnd + 2, end; (end = head.find("\r\n", at)) != std::string::npos && end > at; at = end + 2) {
    std::string line = head.substr(at, end - at);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) out.second[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return out;
}

TEST(StaticWire, RangesOfTheLargestFileNeverSendAWrongLength) {
  const fs::path root = rootForLargestFile();
  if (root.empty()) GTEST_SKIP() << "neither /tmp nor /dev/shm holds a sparse file of 2^63 - 1 bytes";
  Server::Options o = withFiles();
  o.tempRoot = root;
  o.prepare = [](const fs::path& d) {
    put(d / "css/huge.css", "");
    ASSERT_EQ(::truncate((d / "css/huge.css").c_str(), kLargestFile), 0);
  };
  Server s(o);
  const std::string whole = std::to_string(kLargestFile);
  // The lengths of these ranges, or of their parts with the part heads, add up past 2^63 - 1:
  // the whole file goes out, with its true length.
  for (std::string range : {"", "bytes=8-,8-", "bytes=0-9223372036854775805,-1", "bytes=-9223372036854775807,-1"}) {
    SCOPED_TRACE(range);
    auto [status, fields] = headOnly(get("/css/huge.css", range.empty() ? "" : "Range: " + range + "\r\n"));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(fields["Content-Length"], whole);
    EXPECT_EQ(fields["Content-Type"], "text/css; charset=utf-8");
    EXPECT_FALSE(fields.contains("Content-Range"));
  }
  // Small answers about the far end of the file are read whole.
  Response last = roundTrip(get("/css/huge.css", "Range: bytes=9223372036854775806-\r\n"));
  EXPECT_EQ(last.status, 206);
  EXPECT_EQ(last.header("Content-Range"), "bytes 9223372036854775806-9223372036854775806/" + whole);
  EXPECT_EQ(last.body, std::string(1, '\0'));
  Response parts = roundTrip(get("/css/huge.css", "Range: bytes=0-0,-1\r\n"));
  EXPECT_EQ(parts.status, 206);
  EXPECT_TRUE(parts.complete);
  EXPECT_EQ(parts.header("Content-Length"), std::to_string(parts.body.size()));
  EXPECT_NE(parts.body.find("Content-Range: bytes 9223372036854775806-9223372036854775806/" + whole), std::string::npos);
  Response past = roundTrip(get("/css/huge.css", "Range: bytes=9223372036854775807-\r\n"));
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.header("Content-Range"), "bytes */" + whole);
  EXPECT_EQ(roundTrip(get("/css/huge.css", "Range: bytes=0-9223372036854775808\r\n")).body, "invalid range\n");
}

#if defined(__SANITIZE_ADDRESS__)
// Freed memory stays in the sanitizer's quarantine, so the peak counts every copy ever made.
constexpr long kLongRequestKiB = 32 * 1024;
#else
constexpr long kLongRequestKiB = 8 * 1024;
#endif

struct LongRequest {
  const char* what;
  std::string target, fields;
  int status;
  std::string body;
};

TEST(StaticWire, LongRequestsCostASmallMultipleOfTheirBytes) {
  std::string range = "Range: bytes=";
  for (int i = 0; i < 340000; ++i) range += "-1,";
  std::string deep = "/css/";
  for (int i = 0; i < 500000; ++i) deep += "a/";
  const LongRequest rows[] = {
      // Nearly 1 MiB of one-byte suffix ranges, which add up to more than the file: a stored
      // list of them took 8 to 12 MiB.
      {"340,000 ranges", "/css/ten.css", range + "\r\n", 200, "0123456789"},
      // A name of 500,000 elements: a list of them took 8 to 12 MiB.
      {"500,000 elements", deep, "", 404, "{\"message\":\"Not Found\"}\n"},
  };
  for (const LongRequest& r : rows) {
    SCOPED_TRACE(r.what);
    Server::Options o = withFiles();
    o.prepare = [](const fs::path& d) { put(d / "css/ten.css", "0123456789"); };
    Server s(o);
    const long before = peakResidentKiB(s.pid());
    Response a = roundTrip(get(r.target, r.fields));
    EXPECT_EQ(a.status, r.status);
    EXPECT_EQ(a.body, r.body);
    const long after = peakResidentKiB(s.pid());
    // The request itself is about 1 MiB, held in a few copies on its way to the file answer.
    EXPECT_LT(after - before, kLongRequestKiB) << "peak memory grew from " << before << " KiB to " << after << " KiB";
  }
}

}  // namespace
