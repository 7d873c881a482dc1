// Static routes: from a wildcard value to a file under the root, a redirect or an error.

#include "server/files/static_files.h"

#include <dirent.h>
#include <fstream>

#include <gtest/gtest.h>

#include "server/routing/context.h"
#include "server/web_server.h"
#include "tests/static/fake_response.h"

namespace {

namespace fs = std::filesystem;
using static_test::RecordingWriter;

// Cleaning works on the text alone. A ".." cancels the element before it, stays when a relative
// path has none left, and vanishes at the root of an absolute path. "a/b/../../../c" gives "../c":
// two of the three cancel b and a, and the third stays. The same surplus in "/ab/cd/../../.."
// leaves "/".
TEST(CleanPath, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},           {".", "."},          {"a/./b", "a/b"},       {"a//b/", "a/b"},
      {"a/../b", "b"},     {"a/..", "."},       {"a/../..", ".."},      {"../a", "../a"},
      {"/../a", "/a"},     {"/", "/"},          {"//a//b/", "/a/b"},    {"a/b/../../../c", "../c"},
      {"css", "css"},      {"./css/", "css"},   {"/srv/../www", "/www"},
      {"../../a/b/..", "../../a"}, {"../a/../../b", "../../b"}, {"ab/cd/../ef", "ab/ef"},
      {"/ab/cd/../../..", "/"}, {"/a/../b/c/..", "/b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(web::cleanPath(in), out) << in;
}

// A servable name is relative, valid UTF-8, free of NUL bytes and already clean: no empty, "." or
// ".." element, apart from "." alone. The NUL row passes its length because the bare literal would
// end at "a", an ordinary name.
TEST(ServableName, Table) {
  const std::pair<std::string, bool> cases[] = {
      {".", true},      {"a/b.css", true}, {".hidden", true},        {"a\\b", true},
      {"\xC3\xA9", true}, {"..", false},   {"../a", false},          {"/a", false},
      {"a//b", false},  {"a/./b", false},  {std::string("a\0b", 3), false},
      {"\xFF", false},  {"\xC0\xAF", false}, {"\xED\xA0\x80", false}, {"\xC3", false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(web::isServableName(name), ok) << name;
}

// The iteration's own descriptor is part of the count, so the number means something only next to
// another count taken the same way.
std::size_t openDescriptors() {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) (void)e, ++n;
  return n;
}

// GoogleTest builds a new fixture object for each test, so root_ is fresh every time, while the
// server is made once and shared by the suite.
class StaticRequest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new web::WebServer(); }
  static void TearDownTestSuite() { delete server_; }

  // The stream is a temporary that closes at the end of its statement, so the content is in the
  // file before a request asks for it.
  void put(const std::string& name, std::string_view content) {
    fs::create_directories((root_.path() / name).parent_path());
    std::ofstream(root_.path() / name, std::ios::binary) << content;
  }

  struct Outcome {
    web::Error error;
    int status = 0;
    std::string location;
    std::string body;
  };

  // Takes the router's place: the match is written by hand as one parameter named "*", so a row
  // can choose wildcard and path independently. The writer lives only for this call, so the
  // results are copied out of it.
  Outcome serve(std::string_view wildcard, std::string_view path, const std::string& root) {
    RecordingWriter writer;
    web::Request request;
    request.method = "GET";
    request.path = path;
    web::RequestContext ctx(*server_, request, writer);
    ctx.paramNames[0] = "*";
    ctx.paramValues[0] = wildcard;
    ctx.paramCount = 1;
    Outcome o;
    o.error = static_test::run(web::serveStaticRequest(ctx, root));
    o.status = writer.status();
    o.location = std::string(writer.sent().get("Location"));
    o.body = writer.body;
    return o;
  }

  static web::WebServer* server_;
  static_test::TempDir root_;
};

web::WebServer* StaticRequest::server_ = nullptr;

struct Row {
  std::string wildcard;  // the rest of the routed path after the prefix
  std::string path;      // the request's decoded path
  std::string expect;    // "=body", ">location", "404", or "!error text"
};

TEST_F(StaticRequest, OutcomePerRequest) {
  put("site.css", "site");
  put("b.css", "b");
  put("a/b.css", "a/b");
  put("index.html", "root index");
  put("sub/index.html", "sub index");
  // A directory without an index.html: its bare path redirects to the one with a slash, and that
  // one is then 404.
  fs::create_directory(root_.path() / "bare");
  put(".hidden", "hidden");
  put("100%.css", "percent");
  put("A.css", "upper A");
  put("a\\b.css", "backslash");
  // This name and ".png" serve the rows whose wildcard has no leading slash.
  put("foo", "foo");
  put(".png", "dot png");
  // This file exists, so the 404 for "/%FF" comes from the rule on names and not from a failed
  // lookup.
  put("\xFF", "byte FF");

  // The text of a failed unescape quotes at most three bytes, starting at the percent sign. With a
  // two-byte character the quote holds it whole and shows it as is; the three-byte one is cut
  // after two bytes, which then appear as \xe2\x82.
  const Row rows[] = {
      {"/site.css", "/css/site.css", "=site"},
      {"", "/css", ">/css/"},
      {"/", "/css/", "=root index"},
      {"/sub", "/css/sub", ">/css/sub/"},
      {"/sub/", "/css/sub/", "=sub index"},
      {"/sub/index.html", "/css/sub/index.html", "=sub index"},
      {"/bare", "/css/bare", ">/css/bare/"},
      {"/bare/", "/css/bare/", "404"},
      {"/site.css/", "/css/site.css/", "=site"},
      {"foo", "/cssfoo", "=foo"},
      {".png", "/images.png", "=dot png"},
      {"/../x", "/css/../x", "404"},
      {"/%2e%2e/x", "/css/../x", "404"},
      {"/a/../../x", "/css/a/../../x", "404"},
      {"/a/../b.css", "/css/a/../b.css", "=b"},
      {"//site.css", "/css//site.css", "404"},
      {"/a//b.css", "/css/a//b.css", "=a/b"},
      {"/%00", "/css/%00", "404"},
      {"/%FF", "/css/%FF", "404"},
      {"/a%5Cb.css", "/css/a%5Cb.css", "=backslash"},
      {"/.hidden", "/css/.hidden", "=hidden"},
      {"/100%.css", "/css/100%.css", "!failed to unescape path variable: invalid URL escape \"%.c\""},
      {"/100%25.css", "/css/100%25.css", "=percent"},
      {"/%41.css", "/css/%41.css", "=upper A"},
      {"/a%2Fb.css", "/css/a%2Fb.css", "=a/b"},
      {"/a+b.css", "/css/a+b.css", "404"},
      {"/missing.css", "/css/missing.css", "404"},
      {"/x%4", "/css/x%4", "!failed to unescape path variable: invalid URL escape \"%4\""},
      {"/x%", "/css/x%", "!failed to unescape path variable: invalid URL escape \"%\""},
      {"/%\x01\"", "/css/%\x01\"", "!failed to unescape path variable: invalid URL escape \"%\\x01\\\"\""},
      {"/%\xC3\xA9", "/css/%\xC3\xA9", "!failed to unescape path variable: invalid URL escape \"%\xC3\xA9\""},
      {"/%\xE2\x82\xAC", "/css/%\xE2\x82\xAC", "!failed to unescape path variable: invalid URL escape \"%\\xe2\\x82\""},
      // A redirect never reads as a reference to another host.
      {"/bare", "/\\/bare", ">/bare/"},
  };
  // Counted after the files are written and before the first request, so that a difference at the
  // end comes from the requests.
  const std::size_t fds = openDescriptors();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    Outcome o = serve(r.wildcard, r.path, root_.path().string());
    // The first character of expect picks the check; the "404" rows land in default.
    switch (r.expect[0]) {
      case '=':
        EXPECT_FALSE(o.error) << o.error.text();
        EXPECT_EQ(o.status, 200);
        EXPECT_EQ(o.body, r.expect.substr(1));
        break;
      case '>':
        EXPECT_FALSE(o.error) << o.error.text();
        EXPECT_EQ(o.status, 301);
        EXPECT_EQ(o.location, r.expect.substr(1));
        EXPECT_EQ(o.body, "");
        break;
      case '!':
        // A bad escape is an error without an HTTP status of its own, and nothing has been written
        // when it comes back.
        EXPECT_EQ(o.error.text(), r.expect.substr(1));
        EXPECT_EQ(o.error.statusError(), nullptr);
        EXPECT_EQ(o.status, 0) << "the server's error answer writes the 500";
        break;
      default:
        // This check is fatal: when it fails, the test function ends, and neither the later rows
        // nor the final descriptor count are reached.
        ASSERT_NE(o.error.statusError(), nullptr) << o.error.text();
        EXPECT_EQ(o.error.text(), "code=404, message=Not Found");
        EXPECT_EQ(o.status, 0);
    }
  }
  EXPECT_EQ(openDescriptors(), fds) << "every file opened for a request is closed";
}

// The three calls share one server and one root path, so an answer remembered from an earlier call
// would fail here. A missing root gives the same 404 as a missing file.
TEST_F(StaticRequest, ADirectoryThatAppearsLaterIsServed) {
  const std::string root = (root_.path() / "later").string();
  EXPECT_EQ(serve("/x.css", "/css/x.css", root).error.text(), "code=404, message=Not Found");
  put("later/x.css", "late");
  EXPECT_EQ(serve("/x.css", "/css/x.css", root).body, "late");
  fs::remove_all(root);
  EXPECT_EQ(serve("/x.css", "/css/x.css", root).error.text(), "code=404, message=Not Found");
}

}  // namespace
